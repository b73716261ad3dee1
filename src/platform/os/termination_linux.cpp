#include "platform/os/termination.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

// The first signal caught; 0 while none. A lock-free atomic is safe to write in a handler.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RecordTermination(int signal) {
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchTerminationRequests() {
    struct sigaction action {};
    action.sa_handler = RecordTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // interrupted system calls go on; the request is polled
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

std::string TerminationRequested() {
    switch (g_caught.load()) {
        case 0:
            return {};
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(g_caught.load());
    }
}

}  // namespace platform
