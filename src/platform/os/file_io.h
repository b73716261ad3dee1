#pragma once

// File operations whose guarantees depend on the operating system: appends that reach the
// disk in one write call, whole-file replacement through a rename, and reads that never block
// on something that is not a regular file. One implementation per operating system
// (file_io_linux.cpp, file_io_windows.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Largest file that ReadRegularFile accepts (64 MiB). Configuration files are a few kilobytes;
// anything bigger than this is treated as unreadable rather than read into memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// Appends `bytes` to the file at `path` with a single write call, so that another writer
// (thread or process) appending to the same file never lands inside it. Creates the file when
// it is missing (mode 0644 on Linux, before the umask). The file is closed before returning.
// Returns true when every byte was written and the file closed; false otherwise, with the
// reason in `*error` when `error` is not null. A short write (a full disk) returns false.
bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Creates the file at `path`, or truncates it when it exists, writes `bytes` and closes it.
// Returns false on any failure, with the reason in `*error` when `error` is not null.
bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Replaces the file at `path` as a whole: writes `bytes` to a temporary file in the same
// directory, flushes it to disk and renames it over `path`. A reader sees either the old or the
// new contents, never a mixture, and a crash never leaves half a file. An existing file's
// permission bits are kept. Returns false on any failure (the old file is then untouched and
// the temporary file removed), with the reason in `*error` when `error` is not null. A new file
// gets mode 0644 less the umask.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes,
                      std::string* error = nullptr);

// Reads the whole file at `path`. Returns nullopt when the path is missing, is not a regular
// file (a directory, a FIFO, a device), cannot be read, or is larger than `maxBytes`; then
// `*missing` (when not null) tells whether nothing exists at `path`, as opposed to something
// that could not be read. Never blocks on a FIFO.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t maxBytes = kMaxReadBytes,
                                           bool* missing = nullptr);

}  // namespace platform
