/*
 * Reads the process id and environment variables through the Win32 API; a variable's name is
 * converted from UTF-8 to UTF-16 for the lookup, and its value back to UTF-8.
 */
#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace platform {

std::int32_t CurrentProcessId() {
    return static_cast<std::int32_t>(::GetCurrentProcessId());
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    // The length of -1 makes the count include the terminating null, so wideName carries one.
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wideName(static_cast<std::size_t>(wideLength > 0 ? wideLength : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wideName.data(), wideLength);
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;  // not set (or set to nothing, which counts the same here)
    }
    std::vector<wchar_t> value(needed);
    // Unlike `needed`, this count leaves out the terminator: for "abc" needed is 4 and length 3.
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length),
                                            nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length), result.data(), bytes,
                          nullptr, nullptr);
    return result;
}

}  // namespace platform
