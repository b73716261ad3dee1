#pragma once

// A named shared-memory segment that several processes map at once. On Linux it is the POSIX
// shared-memory object "/NAME" (visible as /dev/shm/NAME); on Windows a named file mapping
// "Local\NAME", private to the logon session. Segments are created with owner-only access; on
// Linux a segment that belongs to another user or is open to other users is refused on attach.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
public:
    // Opens the segment `name`, or creates it with `size` bytes (all zero) when it does not
    // exist. `*created` tells which happened. An existing segment is mapped at its own size,
    // which may differ from `size` (Windows rounds it up to whole pages); the caller checks it.
    // Returns null on failure, with a one-line reason in `*error`: an invalid name, no
    // permission, no memory, or a segment refused because it belongs to another user or is
    // open to other users (Linux; then `*refused` is set when `refused` is not null).
    static std::unique_ptr<SharedMemory> CreateOrOpen(const std::string& name, std::size_t size,
                                                      bool* created, std::string* error,
                                                      bool* refused = nullptr);

    // Opens an existing segment without creating it. Returns null when it does not exist
    // (`*missing` set) or cannot be opened or was refused (reason in `*error`, `*refused` as
    // above).
    static std::unique_ptr<SharedMemory> OpenExisting(const std::string& name, bool* missing,
                                                      std::string* error, bool* refused = nullptr);

    // Removes the segment's name, so that the next CreateOrOpen creates a fresh one. Processes
    // that have it mapped keep their mapping. Returns true when it was removed or did not
    // exist (`*existed` tells which). On Windows a mapping vanishes with its last handle, so
    // this only reports success.
    static bool Remove(const std::string& name, bool* existed, std::string* error);

    // Whether `name` is acceptable as a segment name: 1 to 200 characters, none of them a
    // slash, a backslash or a control character, and not "." or "..".
    static bool IsValidName(const std::string& name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    SharedMemory(void* data, std::size_t size, std::intptr_t handle)
        : data_(data), size_(size), handle_(handle) {}
    void* data_;
    std::size_t size_;
    std::intptr_t handle_;  // the mapping handle on Windows; unused (-1) on Linux
};

}  // namespace platform
