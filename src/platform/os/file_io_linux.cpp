#include "platform/os/file_io.h"

#include "platform/os/errno_text_p.h"
#include "platform/os/file_io_p.h"
#include "platform/os/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;

void SetError(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what;
    }
}

void SetErrno(std::string* error, const std::string& what, int code) {
    SetError(error, what + ": " + ErrnoText(code));
}

// Opens `path` without ever blocking. Something that is not a regular file (after following
// links) is never opened: opening a FIFO waits for its other end, opening a device may act.
// What was opened is checked again, since the path may have changed since it was looked at.
// Returns the descriptor with the file's status in `*st`, or -1 with `*error` set and
// `*code` (when not null) holding the failed call's errno, 0 for a path refused as not regular.
int OpenRegular(const std::string& path, int flags, const char* what, struct stat* st,
                std::string* error, int* code = nullptr) {
    int ignored = 0;
    code = code != nullptr ? code : &ignored;
    *code = 0;
    if (::stat(path.c_str(), st) != 0) {
        if (errno != ENOENT || (flags & O_CREAT) == 0) {
            *code = errno;
            SetErrno(error, what, *code);
            return -1;
        }
    } else if (!S_ISREG(st->st_mode)) {
        SetError(error, kNotRegular);
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        *code = errno;
        SetErrno(error, what, *code);
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        *code = errno;
        SetErrno(error, what, *code);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        SetError(error, kNotRegular);
        return -1;
    }
    return fd;
}

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes. Used only for
// whole-file writes; appends go out in one call instead.
bool WriteAll(int fd, std::string_view bytes, int* code) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *code = errno;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the file behind `fd`, of `size` bytes, is empty or ends with a line feed. A file
// this process may only write is taken as ending with one.
bool EndsWithLineFeed(int fd, off_t size) {
    if (size == 0) {
        return true;
    }
    char last = '\n';
    ssize_t n = 0;
    do {
        n = ::pread(fd, &last, 1, size - 1);
    } while (n < 0 && errno == EINTR);
    return n != 1 || last == '\n';
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view line, std::string* error) {
    // Read access lets the last byte be checked; a file that only grants writing is appended to
    // without the check.
    struct stat st {};
    int code = 0;
    int fd = OpenRegular(path, O_RDWR | O_APPEND | O_CREAT, "cannot open", &st, error, &code);
    if (fd < 0 && code == EACCES) {
        fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, "cannot open", &st, error);
    }
    if (fd < 0) {
        return false;
    }
    static constexpr char kCrLf[] = "\r\n";
    const bool newLineFirst = !EndsWithLineFeed(fd, st.st_size);
    iovec pieces[2] = {
        {const_cast<char*>(kCrLf), newLineFirst ? std::size_t{2} : std::size_t{0}},
        {const_cast<char*>(line.data()), line.size()},
    };
    const std::size_t total = pieces[0].iov_len + pieces[1].iov_len;
    ssize_t n = 0;
    do {
        n = ::writev(fd, pieces, 2);
    } while (n < 0 && errno == EINTR);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (n < 0) {
        SetErrno(error, "cannot write", writeErrno);
        return false;
    }
    if (static_cast<std::size_t>(n) != total) {
        SetError(error,
                 "short write (" + std::to_string(n) + " of " + std::to_string(total) + " bytes)");
        return false;
    }
    if (!closed) {
        SetErrno(error, "cannot close", errno);
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    // Truncated only once it is known to be a regular file.
    struct stat st {};
    const int fd = OpenRegular(path, O_WRONLY | O_CREAT, "cannot create", &st, error);
    if (fd < 0) {
        return false;
    }
    int code = 0;
    if (::ftruncate(fd, 0) != 0) {
        code = errno;
        ::close(fd);
        SetErrno(error, "cannot truncate", code);
        return false;
    }
    if (!WriteAll(fd, bytes, &code)) {
        ::close(fd);
        SetErrno(error, "cannot write", code);
        return false;
    }
    if (::close(fd) != 0) {
        SetErrno(error, "cannot close", errno);
        return false;
    }
    return true;
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
    // A link stays a link: the file it finally points to is the one replaced, in its own
    // directory so that the rename stays within one file system.
    const std::string target = FinalLinkTarget(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        SetError(error, S_ISDIR(st.st_mode) ? "is a directory" : kNotRegular);
        return false;
    }
    // A name unique to this process and call. A leftover of an earlier run with the same
    // process id (a power cut) is stepped over, not reused.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ReplacementName(target, ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
        // An existing file's mode is set below; a new one gets 0644 less the umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetErrno(error, "cannot create temporary file", errno);
        return false;
    }
    int code = 0;
    bool ok = WriteAll(fd, bytes, &code);
    std::string what = "cannot write temporary file";
    if (ok && exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
        ok = false;
        code = errno;
        what = "cannot set permissions";
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
        what = "cannot flush";
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
        what = "cannot close temporary file";
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
        what = "cannot rename temporary file";
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetErrno(error, what, code);
    }
    return ok;
}

std::filesystem::path NativePath(const std::string& path) {
    return std::filesystem::path(path);
}

std::string FinalLinkTarget(const std::string& path) {
    fs::path current(path);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) {
            break;
        }
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) {
            break;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current.string();
}

std::vector<std::string> RemoveStaleReplacements(const std::string& path) {
    const fs::path target(FinalLinkTarget(path));
    const std::string base = target.filename().string();
    fs::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& candidate = it->path();
        const auto owner = ReplacementOwner(candidate.filename().string(), base);
        std::error_code ignored;
        if (owner && !ProcessRunning(*owner) &&
            fs::is_regular_file(fs::symlink_status(candidate, ignored)) &&
            fs::remove(candidate, ignored)) {
            removed.push_back(candidate.string());
        }
    }
    return removed;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileReadError* error) {
    FileReadError ignored;
    error = error != nullptr ? error : &ignored;
    struct stat st {};
    std::string reason;
    int code = 0;
    const int fd = OpenRegular(path, O_RDONLY, "cannot read", &st, &reason, &code);
    if (fd < 0) {
        *error = OpenForReadingError(code == ENOENT || code == ENOTDIR, reason);
        return std::nullopt;
    }
    std::optional<std::string> content = ReadToEnd(
        static_cast<std::uint64_t>(st.st_size), maxBytes, error,
        [fd](char* buffer, std::size_t room) {
            ssize_t n = 0;
            do {
                n = ::read(fd, buffer, room);
            } while (n < 0 && errno == EINTR);
            return n < 0 ? ChunkRead{0, errno} : ChunkRead{static_cast<std::size_t>(n), 0};
        });
    ::close(fd);
    return content;
}

}  // namespace platform
