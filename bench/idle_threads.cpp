// The yardstick for the idle panel's CPU time: a process that starts polling threads which do
// nothing but sleep, as many per period as the panel has. Each argument is COUNTxPERIOD_MS
// ("14x50 22x100"). Every thread sleeps its period, then tests a stop flag, like the panel's
// workers between two polls. The process runs until SIGTERM or SIGINT, then joins its threads
// and ends with status 0; status 2 on a malformed argument.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

bool ParseGroup(const std::string& text, int* count, int* periodMs) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    try {
        std::size_t used = 0;
        *count = std::stoi(text.substr(0, x), &used);
        if (used != x) {
            return false;
        }
        const std::string period = text.substr(x + 1);
        *periodMs = std::stoi(period, &used);
        return used == period.size() && *count >= 0 && *periodMs > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that every thread inherits the mask and only sigwait
    // below takes the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::thread> threads;
    for (int i = 1; i < argc; ++i) {
        int count = 0;
        int periodMs = 0;
        if (!ParseGroup(argv[i], &count, &periodMs)) {
            std::fprintf(stderr, "idle-threads: expected COUNTxPERIOD_MS, got %s\n", argv[i]);
            g_stop = true;
            for (auto& thread : threads) {
                thread.join();
            }
            return 2;
        }
        for (int n = 0; n < count; ++n) {
            threads.emplace_back([periodMs] {
                while (!g_stop.load(std::memory_order_acquire)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
                }
            });
        }
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    g_stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    return 0;
}
