#pragma once

// File operations whose guarantees depend on the operating system: lines appended in one write
// call, whole-file replacement through a rename, and reads that never block. One implementation
// per operating system (file_io_linux.cpp, file_io_windows.cpp).
//
// Nothing here ever blocks on a path that is not a regular file (a FIFO, a device, a socket;
// on Windows a reserved device name such as CON, NUL or COM1, in whatever directory): every
// open is non-blocking and such a path is refused with the reason "not a regular file".
// A symbolic link counts as the file it points to.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Largest file that ReadRegularFile accepts by default (64 MiB). Configuration files are a few
// kilobytes; anything bigger is refused rather than read into memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// Why ReadRegularFile returned nothing.
struct FileReadError {
    enum class Kind {
        Missing,         // nothing exists at the path (or a directory on the way is missing)
        NotRegularFile,  // a directory, FIFO, device or socket
        TooLarge,        // larger than the caller's limit
        Unreadable,      // exists, but cannot be opened or read (permissions, I/O error)
    };
    Kind kind = Kind::Missing;
    std::string text;  // one line for a log: "file not found", "not a regular file", ...
};

// Reads the whole file at `path`, or nothing when it is missing, is not a regular file, cannot
// be read or holds more than `maxBytes` bytes; then `*error` (when not null) says which.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t maxBytes = kMaxReadBytes,
                                           FileReadError* error = nullptr);

// Appends `line` (which should end with its line end) to the file at `path` in a single write
// call, so that another writer appending to the same file never lands inside it. When the file
// is not empty and does not end with a line feed (a writer cut short left half a line), a CR LF
// goes first in the same write, so that `line` always starts on a line of its own. Creates the
// file when it is missing (mode 0644 on Linux, less the umask). The file is closed before
// returning. Returns false, with the reason in `*error` when not null, when anything went
// wrong, a short write (a full disk) included; a path that exists but is not a regular file is
// refused without writing.
bool AppendLine(const std::string& path, std::string_view line, std::string* error = nullptr);

// Creates the file at `path`, or truncates it when it exists, writes `bytes` and closes it.
// Returns false on any failure, with the reason in `*error` when not null; a path that exists
// but is not a regular file is refused without being changed.
bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Replaces the file at `path` as a whole: writes `bytes` to a temporary file in the same
// directory, flushes it to disk and renames it over the file. A reader sees either the old or
// the new contents, never a mixture, and a crash never leaves half a file. When `path` is a
// symbolic link (or a chain of them), the file it finally points to is replaced and the link
// stays a link. An existing file's permission bits are kept (on Windows its read-only, hidden
// and system attributes: a read-only file is replaced and stays read-only); a new file gets
// mode 0644 less the umask. Returns false on any failure (the old file is then untouched and the
// temporary file removed), with the reason in `*error` when not null; an existing target that is
// not a regular file is refused.
//
// The temporary file is named after the target: "NAME.~PID-N" (the writer's process id and a
// counter). A process killed during the replacement leaves it behind; RemoveStaleReplacements
// cleans such leftovers up.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes,
                      std::string* error = nullptr);

// The path that `path` finally names once every symbolic link in its last component is
// followed (a link to a link is followed on, up to 40 links); `path` itself when it is no link.
// A relative link target counts from the link's own directory. A dangling link gives the path
// of the missing file it points to.
std::string FinalLinkTarget(const std::string& path);

// `path`, a narrow string as the configuration holds it, as a std::filesystem path that names
// the file the functions here open. On Linux the bytes are the path. On Windows they are in the
// system's code page (Windows-1250 on a station) and converted with it, as these functions do;
// a path the C++ library builds from a narrow string takes each byte for a character of its
// own (MinGW), which names another file as soon as a name holds a letter such as "š".
std::filesystem::path NativePath(const std::string& path);

// Removes the temporary files that ReplaceWholeFile left beside `path` (or beside the file that
// `path` links to) in processes that no longer run. Leftovers of running processes, and any
// other file, are kept. Returns the paths removed.
std::vector<std::string> RemoveStaleReplacements(const std::string& path);

}  // namespace platform
