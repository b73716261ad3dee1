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

bool ProcessRunning(std::int32_t processId) {
    if (processId <= 0) {
        return false;
    }
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(processId));
    if (process == nullptr) {
        return ::GetLastError() == ERROR_ACCESS_DENIED;  // it exists, but is not ours to open
    }
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const std::wstring wideName = ToWide(name);
    std::vector<wchar_t> value;
    DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    // A value that grew between the calls gives the size it needs now instead of the value.
    while (length >= value.size() && length > 0) {
        value.assign(length + 1, L'\0');
        length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                           static_cast<DWORD>(value.size()));
    }
    if (length == 0) {
        return std::nullopt;  // not set (or set to nothing, which counts the same here)
    }
    return FromWide(value.data(), static_cast<int>(length));
}

}  // namespace platform
