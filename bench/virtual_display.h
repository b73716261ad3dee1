#pragma once

// A virtual X server (Xvfb) of the benchmark's own, for running the real panel on X11. The
// server's number is one that no server announces; it is given to the children through
// ProcessOptions (Environment()), never through this process's own DISPLAY. The server ends
// (SIGTERM, which removes its socket and lock file) when the object goes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vokrin_bench {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay() {
        if (server_ && server_->Running()) {
            ::kill(server_->pid(), SIGTERM);
            server_->Wait(std::chrono::seconds(10));
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts a 1280 x 1024 x 24 server; false when none came up within 30 s per attempt.
    bool Start() {
        int next = 2000 + static_cast<int>(::getpid() % 20000);
        for (int attempt = 0; attempt < 20; ++attempt) {
            while (InUse(next)) {
                ++next;
            }
            number_ = next++;
            // -noreset: a server whose last client leaves would otherwise reset. -displayfd 1:
            // it prints its number once it takes connections, and exits at once when another
            // server took the number in the meantime.
            server_ = std::make_unique<vokrin_test::ChildProcess>(std::vector<std::string>{
                "/usr/bin/Xvfb", ":" + std::to_string(number_), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", "-displayfd", "1"});
            const auto ready = [this] {
                return server_->OutputSoFar() == std::to_string(number_) + "\n" &&
                       vokrin_test::Exists(Socket(number_));
            };
            if (vokrin_test::WaitUntil([&] { return ready() || !server_->Running(); },
                                       std::chrono::seconds(30)) &&
                ready() && server_->Running()) {
                return true;
            }
            server_->Wait(std::chrono::seconds(10));
        }
        return false;
    }

    // ":N", for DISPLAY.
    std::string Name() const { return ":" + std::to_string(number_); }
    pid_t Pid() const { return server_ ? server_->pid() : -1; }

    // What a child needs to run on this server through Qt's X11 platform.
    std::map<std::string, std::string> Environment() const {
        return {{"DISPLAY", Name()}, {"QT_QPA_PLATFORM", "xcb"}};
    }

private:
    static std::string Socket(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
    static bool InUse(int number) {
        return vokrin_test::Exists(Socket(number)) ||
               vokrin_test::Exists("/tmp/.X" + std::to_string(number) + "-lock");
    }

    std::unique_ptr<vokrin_test::ChildProcess> server_;
    int number_ = 0;
};

}  // namespace vokrin_bench
