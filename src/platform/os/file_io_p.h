#pragma once

// Private to the file implementations of this layer (file_io, sequential_file): the name of the
// temporary file of a whole-file replacement, shared by every operating system's implementation
// so that a leftover is known for what it is wherever it was made, the errors of a file that
// cannot be read, the reading of an opened file up to a limit, and on Windows the one way they
// open files.

#include <cstdint>
#include <functional>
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

// The reason given for a path that names something else than a regular file (on Windows: a file
// on disk), whether it was refused before or after it was opened.
inline constexpr const char* kNotRegular = "not a regular file";

// "TARGET.~PID-N": the target's path, the writer's process id and a counter of the writer's.
std::string ReplacementName(const std::string& target, std::int64_t processId,
                            std::uint64_t counter);

// The process id in the file name `name` when it is such a temporary file of the target named
// `base` (a file name without directory), or nullopt when it is not one.
std::optional<std::int32_t> ReplacementOwner(std::string_view name, std::string_view base);

// The error of a file of `size` bytes read with a limit of `maxBytes`: "too large (SIZE bytes;
// the limit is MAX bytes)".
FileReadError TooLargeError(std::uint64_t size, std::size_t maxBytes);

// The error of a read that failed with the system's error code `code` (errno on Linux,
// GetLastError's on Windows): "cannot read: <the system's reason>".
FileReadError UnreadableError(int code);

// The error of a file that could not be opened for reading: "file not found" when `missing`
// (nothing at the path, or a directory on the way is missing), else `reason` as the opening gave
// it, a refusal with kNotRegular telling a path that is no regular file from one that cannot be
// read.
FileReadError OpenForReadingError(bool missing, const std::string& reason);

// One read of the system from an opened file: the bytes it read, 0 at the end of the file; or,
// when it failed, the system's error code (never 0 then).
struct ChunkRead {
    std::size_t bytes = 0;
    int failure = 0;
};

// Reads an opened file to its end, straight into the result (one copy of the file in memory).
// `size` is the file's size as it was looked at before; a file that grew since is read on, up to
// `maxBytes`. `readSome(buffer, room)` makes one read of at most `room` bytes (room > 0) into
// `buffer`. Returns the content, or nullopt with TooLargeError or UnreadableError in `*error`
// (never null). Closing the file is the caller's.
std::optional<std::string> ReadToEnd(
    std::uint64_t size, std::size_t maxBytes, FileReadError* error,
    const std::function<ChunkRead(char* buffer, std::size_t room)>& readSome);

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
