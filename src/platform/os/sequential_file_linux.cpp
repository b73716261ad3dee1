#include "platform/os/sequential_file.h"

#include "platform/os/errno_text_p.h"
#include "platform/os/file_io_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::string WithReason(const char* what, int code) {
    return std::string(what) + ": " + ErrnoText(code);
}

}  // namespace

SequentialFile::~SequentialFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

bool SequentialFile::Open(const std::string& path, std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int code = errno;
        *error =
            code == ENOENT || code == ENOTDIR ? "file not found" : WithReason("cannot open", code);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = kNotRegular;
        return false;
    }
    // O_NONBLOCK: should the path have become a FIFO since it was looked at, the open returns
    // at once instead of waiting for a writer; the check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        *error = code == ENOENT ? "file not found" : WithReason("cannot open", code);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = kNotRegular;
        return false;
    }
    // Regular files ignore O_NONBLOCK; cleared anyway so that reads mean what they say.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    return true;
}

std::ptrdiff_t SequentialFile::Read(char* buffer, std::size_t size, std::string* error) {
    if (handle_ < 0) {
        if (error != nullptr) {
            *error = "not open";
        }
        return -1;
    }
    ssize_t n = 0;
    do {
        n = ::read(static_cast<int>(handle_), buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && error != nullptr) {
        *error = WithReason("cannot read", errno);
    }
    return n;
}

}  // namespace platform
