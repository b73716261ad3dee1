#pragma once

// A virtual X server (Xvfb, 1280 x 1024 x 24) of the caller's own, without a window manager: a
// top-level window stays where its client put it and its pixels are the client's own. It runs
// with -noreset (a server whose last client leaves would otherwise reset, releasing every key)
// and is ended when the object goes. DISPLAY is left alone: the caller passes Name() on.
// Its windows are read through XConnection (x_connection.h) and driven with Xdotool().

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vokrin_test {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server on a display number no other server announces, trying up to 20 numbers
    // from one derived from this process's id (each attempt waits up to 30 s for the server to
    // take connections). False when none came up.
    bool Start();

    // ":N", for DISPLAY; empty before Start() succeeded.
    std::string Name() const;
    pid_t Pid() const { return server_ ? server_->pid() : -1; }

    // What a child needs to run on this server through Qt's X11 platform.
    std::map<std::string, std::string> Environment() const {
        return {{"DISPLAY", Name()}, {"QT_QPA_PLATFORM", "xcb"}};
    }

    // Ends the server at once, as a crash would, and removes what it leaves behind.
    void Kill();

    // xdotool (from scripts/install-deps) with `arguments`, on this display.
    ProcessResult Xdotool(const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The display number to try first: one of this process's own, so that tests running at once
    // seldom meet.
    static int FirstNumber();
    // A display number no server announces (no socket, no lock file), from `*next` on; `*next`
    // moves past it.
    static int FreeNumber(int* next);

private:
    std::unique_ptr<ChildProcess> server_;
    int number_ = -1;
};

}  // namespace vokrin_test
