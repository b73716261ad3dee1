#include "platform/os/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/windows_text.h"

#include <vector>

namespace platform {

std::int32_t CurrentProcessId() {
    return static_cast<std::int32_t>(::GetCurrentProcessId());
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const std::wstring wideName = ToWide(name);
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;  // not set (or set to nothing, which counts the same here)
    }
    std::vector<wchar_t> value(needed);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    return FromWide(value.data(), static_cast<int>(length));
}

}  // namespace platform
