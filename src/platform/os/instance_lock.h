#pragma once

// One running copy of a program per directory. The lock belongs to the process: it is held
// until the object is destroyed or the process ends, and the operating system releases it when
// the process dies, however it dies, so a crash never leaves a stale lock behind. Nothing is
// created in the directory. One implementation per operating system (instance_lock_linux.cpp:
// an advisory lock on the directory itself; instance_lock_windows.cpp: a named mutex derived
// from the directory's full path).

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class InstanceLock {
public:
    // Takes the lock of `directory` without waiting. Returns null when another process holds
    // it (`*heldElsewhere` set) or when it cannot be taken (`*heldElsewhere` clear, the reason
    // in `*error`).
    static std::unique_ptr<InstanceLock> Acquire(const std::string& directory, bool* heldElsewhere,
                                                 std::string* error);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a file descriptor on Linux, a mutex handle on Windows
};

}  // namespace platform
