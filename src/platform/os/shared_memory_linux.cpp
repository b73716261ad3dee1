#include "platform/os/shared_memory.h"

#include "platform/os/errno_text_p.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// ---------------------------------------------------------------------------------------------
// The SIGBUS guard. Its table is read by the signal handler, so it holds only lock-free atomics
// and never moves; an entry is claimed with `used` and published with `begin`.

struct GuardEntry {
    std::atomic<std::uint32_t> used{0};
    std::atomic<std::uintptr_t> begin{0};  // 0 while the entry describes no mapping
    std::atomic<std::size_t> length{0};
    std::atomic<std::uint32_t> faulted{0};  // 1 once the handler replaced the mapping
};

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

GuardEntry g_guard[SharedMemory::kMaxMappings];

// The SIGBUS action before the guard's, written once before the guard is installed and only
// read afterwards; bus errors that are not the guard's go back to it.
struct sigaction g_previousAction {};

// Maps zero-filled private pages over [begin, begin + length). The raw system call, not mmap():
// a sanitizer's interceptor is not made to run inside a signal handler, and ThreadSanitizer
// would take the swap for a plain write by this thread racing with every other reader, when the
// contents change as if another process had changed them.
bool ReplaceWithZeroes(std::uintptr_t begin, std::size_t length) {
#ifdef SYS_mmap2
    constexpr long kMmap = SYS_mmap2;  // 32-bit systems; the offset is 0 either way
#else
    constexpr long kMmap = SYS_mmap;
#endif
    const long mapped = ::syscall(kMmap, begin, length, PROT_READ | PROT_WRITE,
                                  MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == static_cast<long>(begin);
}

// Async-signal-safe: atomics, the mmap system call, sigaction and raise only. errno is left as
// it was found.
extern "C" void OnBusError(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // A fault raised by the kernel (si_code > 0) on a guarded mapping: the segment shrank
    // under it. Zero-filled private pages over the whole mapping let the access be repeated
    // harmlessly; the owner learns of it through Faulted().
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (GuardEntry& entry : g_guard) {
            const std::uintptr_t begin = entry.begin.load(std::memory_order_acquire);
            const std::size_t length = entry.length.load(std::memory_order_acquire);
            if (begin == 0 || address < begin || address - begin >= length ||
                entry.begin.load(std::memory_order_acquire) != begin) {
                continue;
            }
            if (ReplaceWithZeroes(begin, length)) {
                entry.faulted.store(1, std::memory_order_release);
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    // Any other bus error is not ours to handle: the handler that was there before ours (a
    // sanitizer's report, a crash handler) or the default action (the process ends with SIGBUS)
    // takes it. A fault repeats once this handler returns; a signal sent by a process has to be
    // sent again, and stays pending until then.
    ::sigaction(signal, &g_previousAction, nullptr);
    if (info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
    errno = savedErrno;
}

bool InstallGuard(std::string* error) {
    static std::once_flag once;
    static int installError = 0;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &g_previousAction) != 0) {
            installError = errno;
        }
    });
    if (installError != 0) {
        *error = "cannot install the SIGBUS handler: " + ErrnoText(installError);
        return false;
    }
    return true;
}

// Puts a mapping under the guard. Returns its entry, or -1 with `*error` set.
int Guard(void* data, std::size_t size, std::string* error) {
    if (!InstallGuard(error)) {
        return -1;
    }
    for (int index = 0; index < SharedMemory::kMaxMappings; ++index) {
        GuardEntry& entry = g_guard[index];
        std::uint32_t expected = 0;
        if (entry.used.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            entry.faulted.store(0, std::memory_order_relaxed);
            entry.length.store(size, std::memory_order_release);
            entry.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
            return index;
        }
    }
    *error = "too many shared memory segments mapped in this process (" +
             std::to_string(SharedMemory::kMaxMappings) + ")";
    return -1;
}

// Takes a mapping out of the guard before it is unmapped.
void Unguard(int index) {
    if (index < 0) {
        return;
    }
    GuardEntry& entry = g_guard[index];
    entry.begin.store(0, std::memory_order_release);
    entry.length.store(0, std::memory_order_release);
    entry.used.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------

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

// An open object, sized and owned as it must be, on its way to becoming a SharedMemory.
struct Opened {
    int fd = -1;
    std::size_t size = 0;
    struct stat st {};
};

// Opens an existing object's descriptor `fd` at its own size. A creator that has not yet set
// the size is waited for (up to one second): a size of zero means it is still being created.
// Closes `fd` on failure.
bool CheckExisting(int fd, const std::string& name, Opened* opened, std::string* error,
                   bool* refused) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (!CheckOwnership(fd, name, &opened->st, error, refused)) {
            ::close(fd);
            return false;
        }
        if (opened->st.st_size > 0 || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (opened->st.st_size <= 0) {
        ::close(fd);
        *refused = true;
        *error = "shared memory /dev/shm/" + name + " is empty; refused";
        return false;
    }
    opened->fd = fd;
    opened->size = static_cast<std::size_t>(opened->st.st_size);
    return true;
}

// Maps an opened object whole and puts the mapping under the guard. Returns false, with the
// descriptor closed, on failure.
bool MapAndGuard(const Opened& opened, const std::string& name, void** data, int* guard,
                 std::string* error) {
    *data = ::mmap(nullptr, opened.size, PROT_READ | PROT_WRITE, MAP_SHARED, opened.fd, 0);
    if (*data == MAP_FAILED) {
        *error = "cannot map shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
        ::close(opened.fd);
        return false;
    }
    *guard = Guard(*data, opened.size, error);
    if (*guard < 0) {
        ::munmap(*data, opened.size);
        ::close(opened.fd);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpenChecked(const std::string& name,
                                                                std::size_t size, bool* created,
                                                                std::string* error, bool* refused) {
    const std::string object = ObjectName(name);
    // Two processes may race to create the segment, and one may remove it between our two
    // attempts; a few rounds settle every interleaving.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Opened opened;
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The creation mode is filtered by the umask; owner-only is what it must be.
            if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
                ::fstat(fd, &opened.st) != 0) {
                *error = "cannot create shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
                ::close(fd);
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            opened.fd = fd;
            opened.size = size;
            *created = true;
        } else if (errno != EEXIST) {
            *error = "cannot create shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
            return nullptr;
        } else {
            fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT) {
                    continue;  // removed in between: try to create it again
                }
                *error = "cannot open shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
                return nullptr;
            }
            if (!CheckExisting(fd, name, &opened, error, refused)) {
                return nullptr;
            }
        }
        void* data = nullptr;
        int guard = -1;
        if (!MapAndGuard(opened, name, &data, &guard, error)) {
            if (*created) {
                ::shm_unlink(object.c_str());
                *created = false;
            }
            return nullptr;
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(
            data, opened.size, opened.fd, name, guard, opened.st.st_dev, opened.st.st_ino));
    }
    *error = "shared memory /dev/shm/" + name + " keeps appearing and vanishing";
    return nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExistingChecked(const std::string& name,
                                                                bool* missing, std::string* error,
                                                                bool* refused) {
    const int fd = ::shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *error = "cannot open shared memory /dev/shm/" + name + ": " + ErrnoText(errno);
        return nullptr;
    }
    Opened opened;
    void* data = nullptr;
    int guard = -1;
    if (!CheckExisting(fd, name, &opened, error, refused) ||
        !MapAndGuard(opened, name, &data, &guard, error)) {
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, opened.size, opened.fd, name, guard,
                                                          opened.st.st_dev, opened.st.st_ino));
}

bool SharedMemory::OutlivesItsHolders() {
    return true;
}

bool SharedMemory::RemoveChecked(const std::string& name, bool* existed, std::string* error) {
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

bool SharedMemory::Faulted() const {
    return guard_ >= 0 && g_guard[guard_].faulted.load(std::memory_order_acquire) != 0;
}

SegmentState SharedMemory::Inspect() const {
    SegmentState state;
    state.faulted = Faulted();
    struct stat own {};
    if (::fstat(static_cast<int>(handle_), &own) == 0) {
        state.size = static_cast<std::uint64_t>(own.st_size);
        state.removed = own.st_nlink == 0;
    }
    // The name may have been removed and given to a new segment, or (rarely) to another object
    // by a rename: only a fresh look-up tells.
    // O_NONBLOCK: a FIFO put in the segment's place would otherwise hold this look-up (and the
    // caller's thread) until someone writes to it.
    const int fd = ::shm_open(ObjectName(name_).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        state.removed = state.removed || errno == ENOENT;
        return state;
    }
    struct stat named {};
    if (::fstat(fd, &named) == 0 &&
        (!S_ISREG(named.st_mode) || static_cast<std::uint64_t>(named.st_dev) != device_ ||
         static_cast<std::uint64_t>(named.st_ino) != inode_)) {
        state.removed = true;
        state.replaced = true;
    }
    ::close(fd);
    return state;
}

SharedMemory::~SharedMemory() {
    Unguard(guard_);
    ::munmap(data_, size_);
    ::close(static_cast<int>(handle_));
}

}  // namespace platform
