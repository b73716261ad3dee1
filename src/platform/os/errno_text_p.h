#pragma once

// Private to the Linux implementations of this layer: how each of them words the reason of a
// failed system call, so that every message reads alike ("cannot open X: Permission denied").

#include <string>
#include <system_error>

namespace platform {

// The system's text for the errno value `code` ("No such file or directory").
inline std::string ErrnoText(int code) {
    return std::system_category().message(code);
}

}  // namespace platform
