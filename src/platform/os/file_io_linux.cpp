#include "platform/os/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace platform {
namespace {

std::string ErrnoText(int code) {
    return std::system_category().message(code);
}

void SetError(std::string* error, const std::string& what, int code) {
    if (error != nullptr) {
        *error = what + ": " + ErrnoText(code);
    }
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

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, "cannot open", errno);
        return false;
    }
    ssize_t n = 0;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (n < 0) {
        SetError(error, "cannot write", writeErrno);
        return false;
    }
    if (static_cast<std::size_t>(n) != bytes.size()) {
        if (error != nullptr) {
            *error = "short write (" + std::to_string(n) + " of " + std::to_string(bytes.size()) +
                     " bytes)";
        }
        return false;
    }
    if (!closed) {
        SetError(error, "cannot close", errno);
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, "cannot create", errno);
        return false;
    }
    int code = 0;
    if (!WriteAll(fd, bytes, &code)) {
        ::close(fd);
        SetError(error, "cannot write", code);
        return false;
    }
    if (::close(fd) != 0) {
        SetError(error, "cannot close", errno);
        return false;
    }
    return true;
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        if (error != nullptr) {
            *error = "is a directory";
        }
        return false;
    }
    // A name unique to this process and call, in the target's directory so that the rename
    // stays within one file system. A leftover of an earlier run with the same process id (a
    // power cut) is stepped over, not reused.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".~" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        // An existing file's mode is set below; a new one gets 0644 less the umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetError(error, "cannot create temporary file", errno);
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
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
        what = "cannot rename temporary file";
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetError(error, what, code);
    }
    return ok;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (missing != nullptr) {
            *missing = errno == ENOENT || errno == ENOTDIR;
        }
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace platform
