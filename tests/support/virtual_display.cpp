/*
 * Runs a private Xvfb for one test and drives it. Start() takes candidate display numbers from
 * FreeNumber() until a server confirms its number, and only then sets number_, from which Name(),
 * Xdotool() and Kill() derive the display, socket and lock file.
 */
#include "virtual_display.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

std::string Socket(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

std::string LockFile(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

}  // namespace

int VirtualDisplay::FirstNumber() {
    // Gives 1000 to 30999; process 31234, for example, starts at 2234.
    return 1000 + static_cast<int>(::getpid() % 30000);
}

int VirtualDisplay::FreeNumber(int* next) {
    while (Exists(Socket(*next)) || Exists(LockFile(*next))) {
        ++*next;
    }
    // Returns the free number and steps past it, so the next attempt in Start() tries another one:
    // with 1005 free it returns 1005 and leaves 1006.
    return (*next)++;
}

ProcessResult VirtualDisplay::Xdotool(const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds timeout) const {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.environment = {{"DISPLAY", Name()}};
    return RunProcess(argv, options, timeout);
}

VirtualDisplay::~VirtualDisplay() {
    if (server_ && server_->Running()) {
        server_->Stop(10s);  // SIGTERM: it removes its socket and lock file
    }
}

bool VirtualDisplay::Start() {
    int next = FirstNumber();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = FreeNumber(&next);
        // -displayfd 1: the server prints its number once it takes connections, and exits at
        // once when another server took the number in the meantime.
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", "-noreset", "-displayfd", "1"});
        const auto ready = [&] {
            return server_->OutputSoFar() == std::to_string(number) + "\n" &&
                   Exists(Socket(number));
        };
        // The wait also ends when the server exits, so a lost number does not cost the full 30 s;
        // both conditions are then asked again to tell which one ended it.
        if (WaitUntil([&] { return ready() || !server_->Running(); }, 30s) && ready() &&
            server_->Running()) {
            number_ = number;
            return true;
        }
        server_->Wait(10s);
    }
    return false;
}

std::string VirtualDisplay::Name() const {
    return number_ < 0 ? std::string() : ":" + std::to_string(number_);
}

void VirtualDisplay::Kill() {
    if (!server_) {
        return;
    }
    ::kill(server_->pid(), SIGKILL);
    // SIGKILL leaves the server no chance to clean up. Its files go once it has ended, or
    // FreeNumber() would keep passing over the number.
    server_->Wait(10s);
    std::error_code ec;
    std::filesystem::remove(Socket(number_), ec);
    std::filesystem::remove(LockFile(number_), ec);
}

}  // namespace vokrin_test
