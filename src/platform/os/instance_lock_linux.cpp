/*
 * Takes an exclusive flock on a descriptor of the directory; Acquire hands that descriptor to the
 * object, whose destructor closes it.
 */
#include "platform/os/instance_lock.h"

#include "platform/os/errno_text_p.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& directory,
                                                    bool* heldElsewhere, std::string* error) {
    *heldElsewhere = false;
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
    // lock after this process ends.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + directory + ": " + ErrnoText(errno);
        return nullptr;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first because close may change errno; EWOULDBLOCK also comes back when this same
        // process already holds the lock through an earlier Acquire.
        const int code = errno;
        ::close(fd);
        *heldElsewhere = code == EWOULDBLOCK;
        *error = "cannot lock " + directory + ": " + ErrnoText(code);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    ::close(static_cast<int>(handle_));  // closing the last descriptor releases the lock
}

}  // namespace platform
