#include "platform/os/sequential_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/windows_text.h"

#include <system_error>

namespace platform {
namespace {

std::string WithReason(const char* what, DWORD code) {
    return std::string(what) + ": " + std::system_category().message(static_cast<int>(code));
}

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

SequentialFile::~SequentialFile() {
    if (handle_ != -1) {
        ::CloseHandle(AsHandle(handle_));
    }
}

bool SequentialFile::Open(const std::string& path, std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    if (handle_ != -1) {
        ::CloseHandle(AsHandle(handle_));
        handle_ = -1;
    }
    const std::wstring wide = ToWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? "file not found"
                     : WithReason("cannot open", code);
        return false;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        *error = "not a regular file";
        return false;
    }
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? "file not found"
                     : WithReason("cannot open", code);
        return false;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        *error = "not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

std::ptrdiff_t SequentialFile::Read(char* buffer, std::size_t size, std::string* error) {
    if (handle_ == -1) {
        if (error != nullptr) {
            *error = "not open";
        }
        return -1;
    }
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!::ReadFile(AsHandle(handle_), buffer, chunk, &read, nullptr)) {
        if (error != nullptr) {
            *error = WithReason("cannot read", ::GetLastError());
        }
        return -1;
    }
    return static_cast<std::ptrdiff_t>(read);
}

}  // namespace platform
