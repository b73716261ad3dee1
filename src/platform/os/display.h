#pragma once

// Whether this process has a display to show windows on. One implementation per operating
// system (display_linux.cpp, display_windows.cpp).

#include <string>

namespace platform {

// True when a display server is named for this process (Linux: DISPLAY for an X server or
// WAYLAND_DISPLAY for a Wayland compositor; Windows: always, the desktop). Otherwise false,
// with one line in `*reason` saying what is missing. A display that is named but cannot be
// reached is found only when the widget set tries to open it.
bool DisplayAvailable(std::string* reason);

}  // namespace platform
