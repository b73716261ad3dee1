#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace platform {
namespace {

std::string ErrnoText(int code) {
    return std::system_category().message(code);
}

std::string ObjectName(const std::string& name) {
    return "/" + name;
}

// A segment that another user created, or that other users may open, could be read or forged
// by them: refuse it rather than trust it.
bool CheckOwnership(int fd, const std::string& name, struct stat* st, std::string* error,
                    bool* refused) {
    if (::fstat(fd, st) != 0) {
        *error = "cannot inspect shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
        return false;
    }
    if (st->st_uid != ::geteuid()) {
        *refused = true;
        *error = "shared memory /dev/shm/" + name + " belongs to another user (uid " +
                 std::to_string(st->st_uid) + "); refused";
        return false;
    }
    if ((st->st_mode & 077) != 0) {
        *refused = true;
        *error = "shared memory /dev/shm/" + name + " is accessible to other users (mode " +
                 std::to_string((st->st_mode >> 6) & 7) + std::to_string((st->st_mode >> 3) & 7) +
                 std::to_string(st->st_mode & 7) + "); refused";
        return false;
    }
    return true;
}

void* MapWhole(int fd, std::size_t size, std::string* error, const std::string& name) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        *error = "cannot map shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
        return nullptr;
    }
    return data;
}

// Opens an existing object and maps it at its own size. A creator that has not yet set the
// size is waited for (up to one second): a size of zero means it is still being created.
// Returns the mapping's address and sets `*size`, or null with `*error` set. Closes `fd`.
void* MapExisting(int fd, const std::string& name, std::size_t* size, std::string* error,
                  bool* refused) {
    struct stat st {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (!CheckOwnership(fd, name, &st, error, refused)) {
            ::close(fd);
            return nullptr;
        }
        if (st.st_size > 0 || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (st.st_size <= 0) {
        ::close(fd);
        *refused = true;
        *error = "shared memory /dev/shm/" + name + " is empty; refused";
        return nullptr;
    }
    *size = static_cast<std::size_t>(st.st_size);
    void* data = MapWhole(fd, *size, error, name);
    ::close(fd);
    return data;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& name, std::size_t size,
                                                         bool* created, std::string* error,
                                                         bool* refused) {
    bool ignored = false;
    refused = refused != nullptr ? refused : &ignored;
    *refused = false;
    *created = false;
    if (!IsValidName(name)) {
        *error = "invalid shared memory name '" + name + "'";
        return nullptr;
    }
    const std::string object = ObjectName(name);
    // Two processes may race to create the segment, and one may remove it between our two
    // attempts; a few rounds settle every interleaving.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The creation mode is filtered by the umask; owner-only is what it must be.
            if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                *error = "cannot create shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
                ::close(fd);
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            void* data = MapWhole(fd, size, error, name);
            ::close(fd);
            if (data == nullptr) {
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            *created = true;
            return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, -1));
        }
        if (errno != EEXIST) {
            *error = "cannot create shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
            return nullptr;
        }
        fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) {
                continue;  // removed in between: try to create it again
            }
            *error = "cannot open shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
            return nullptr;
        }
        std::size_t mapped = 0;
        void* data = MapExisting(fd, name, &mapped, error, refused);
        if (data == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(data, mapped, -1));
    }
    *error = "shared memory /dev/shm/" + name + " keeps appearing and vanishing";
    return nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExisting(const std::string& name, bool* missing,
                                                         std::string* error, bool* refused) {
    bool ignored = false;
    refused = refused != nullptr ? refused : &ignored;
    *refused = false;
    *missing = false;
    if (!IsValidName(name)) {
        *error = "invalid shared memory name '" + name + "'";
        return nullptr;
    }
    const int fd = ::shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *error = "cannot open shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
        return nullptr;
    }
    std::size_t mapped = 0;
    void* data = MapExisting(fd, name, &mapped, error, refused);
    if (data == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, mapped, -1));
}

bool SharedMemory::Remove(const std::string& name, bool* existed, std::string* error) {
    *existed = false;
    if (!IsValidName(name)) {
        *error = "invalid shared memory name '" + name + "'";
        return false;
    }
    if (::shm_unlink(ObjectName(name).c_str()) == 0) {
        *existed = true;
        return true;
    }
    if (errno == ENOENT) {
        return true;
    }
    *error = "cannot remove shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
    return false;
}

SharedMemory::~SharedMemory() {
    ::munmap(data_, size_);
}

}  // namespace platform
