#pragma once

// Private to the file implementations of this layer (file_io, sequential_file): the name of the
// temporary file of a whole-file replacement, shared by every operating system's implementation
// so that a leftover is known for what it is wherever it was made, the error of a file too large
// to read, and on Windows the one way they open files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/file_io.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace platform {

// "TARGET.~PID-N": the target's path, the writer's process id and a counter of the writer's.
std::string ReplacementName(const std::string& target, std::int64_t processId,
                            std::uint64_t counter);

// The process id in the file name `name` when it is such a temporary file of the target named
// `base` (a file name without directory), or nullopt when it is not one.
std::optional<std::int32_t> ReplacementOwner(std::string_view name, std::string_view base);

// The error of a file of `size` bytes read with a limit of `maxBytes`: "too large (SIZE bytes;
// the limit is MAX bytes)".
FileReadError TooLargeError(std::uint64_t size, std::size_t maxBytes);

#ifdef _WIN32
// Windows (file_io_windows.cpp): opens `path` with CreateFileW's `access`, `disposition` and
// `flags` when it names a file on disk (or nothing yet, where `disposition` creates a file).
// Anything else is refused with "not a regular file" in `*error` and 0 in `*code`: a reserved
// device name (CON, NUL, COM1, ..., in any directory) and a directory before anything is opened,
// since opening a device may wait (CON waits for a key) or act (a serial port raises its
// control lines); whatever opens as no disk file after that. Any other failure gives
// "WHAT: <the system's reason>" in `*error` and the system's error code in `*code`. Returns
// INVALID_HANDLE_VALUE when it opened nothing.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                    const char* what, std::string* error, DWORD* code);

// Whether an error code of OpenDiskFile says that nothing exists at the path (or that a
// directory on the way is missing).
bool MissingPath(DWORD code);
#endif

}  // namespace platform
