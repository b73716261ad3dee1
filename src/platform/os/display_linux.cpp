/*
 * Tries the two variables in turn and accepts the first that is set and not empty; `*reason` is
 * written only on failure.
 */
#include "platform/os/display.h"

#include "platform/os/process.h"

namespace platform {

bool DisplayAvailable(std::string* reason) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const auto value = EnvironmentVariable(name);
        if (value && !value->empty()) {
            return true;
        }
    }
    *reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
}

}  // namespace platform
