/*
 * Reads a file front to back through one Win32 handle kept as an integer, where -1 means none.
 * Open drops any earlier handle and leaves the opening to OpenDiskFile; Read continues from the
 * handle's file position, which ReadFile advances. The destructor closes what is still open.
 */
#include "platform/os/sequential_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/file_io_p.h"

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
        // Reset before the new open, so that a failure below leaves no closed handle for Read or
        // the destructor.
        handle_ = -1;
    }
    std::string reason;
    DWORD code = 0;
    HANDLE file = OpenDiskFile(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               "cannot open", &reason, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = MissingPath(code) ? "file not found" : reason;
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
    // ReadFile takes a 32-bit count, so one call reads at most 1 GiB: a 3 GiB request returns 1
    // GiB or less, and the caller asks again.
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
