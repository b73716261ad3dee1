#include "platform/os/instance_lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/windows_text.h"

#include <cstdint>
#include <system_error>

namespace platform {
namespace {

// The mutex name for a directory: its full path with its ASCII letters in upper case (the
// file system ignores their case; two spellings that differ in the case of other letters count
// as two directories here), hashed (a mutex name may not hold backslashes). "Global\" makes copies
// started in other sessions of the station see it too.
std::wstring MutexName(const std::string& directory) {
    std::wstring path = ToWide(directory);
    wchar_t full[32768];
    const DWORD n = ::GetFullPathNameW(path.c_str(), 32768, full, nullptr);
    if (n > 0 && n < 32768) {
        path.assign(full, n);
    }
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the upper-cased path
    for (const wchar_t c : path) {
        hash ^= static_cast<std::uint64_t>(c == L'/'                  ? L'\\'
                                           : (c >= L'a' && c <= L'z') ? c - 32
                                                                      : c);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    ::swprintf(name, 64, L"Global\\vokrin-instance-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& directory,
                                                    bool* heldElsewhere, std::string* error) {
    *heldElsewhere = false;
    // The mutex alone would lock any path at all: a directory that is not there (a mistyped
    // plant directory) is refused, as on Linux.
    const DWORD attributes = ::GetFileAttributesW(ToWide(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD code =
            attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY;
        *error = "cannot open " + directory + ": " +
                 std::system_category().message(static_cast<int>(code));
        return nullptr;
    }
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, MutexName(directory).c_str());
    const DWORD code = ::GetLastError();
    if (mutex == nullptr) {
        *heldElsewhere = code == ERROR_ACCESS_DENIED;  // created by another user's copy
        *error = "cannot lock " + directory + ": " +
                 std::system_category().message(static_cast<int>(code));
        return nullptr;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        *heldElsewhere = true;
        *error = "cannot lock " + directory + ": held by another process";
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(reinterpret_cast<std::intptr_t>(mutex)));
}

InstanceLock::~InstanceLock() {
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace platform
