#pragma once

// A named shared-memory segment that several processes map at once. On Linux it is the POSIX
// shared-memory object "/NAME" (visible as /dev/shm/NAME); on Windows a named file mapping
// "Local\NAME", private to the logon session. Segments are created with owner-only access (mode
// 0600; on Windows an owner and a protected access list naming this process's user alone), and
// a segment that belongs to another user or is open to other users is refused on attach.
//
// Other processes can spoil a segment under a mapping. On Linux any process of the same user
// can shrink the object (`truncate`, a shell redirection) or remove its name (`shm_unlink`);
// touching a page of a mapping that lies past the new end raises SIGBUS. Every mapping made
// here is therefore guarded: a process-wide SIGBUS handler (installed with the first mapping)
// replaces a mapping whose page vanished with private zero-filled memory of the same size, marks
// it faulted and lets the access go on; a SIGBUS anywhere else gets its default action. Inspect()
// then tells what happened. A Windows file mapping cannot shrink or lose its name while it is
// mapped (it lives as long as any handle to it), so there Inspect() never reports either.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What SharedMemory::Inspect() found out about a mapped segment.
struct SegmentState {
    std::uint64_t size = 0;  // the segment's size now, in bytes (its mapped size on Windows)
    bool removed = false;    // its name no longer leads to this segment
    bool replaced = false;   // ... but to another one: it was removed and created anew
    bool faulted = false;    // see SharedMemory::Faulted()
};

class SharedMemory {
public:
    // Opens the segment `name`, or creates it with `size` bytes (all zero) when it does not
    // exist. `*created` tells which happened. An existing segment is mapped at its own size,
    // which may differ from `size` (Windows rounds it up to whole pages); the caller checks it.
    // Returns null on failure, with a one-line reason in `*error`: an invalid name, no
    // permission, no memory, or a segment refused because it belongs to another user or is
    // open to other users (then `*refused` is set when `refused` is not null).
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
    // exist (`*existed` tells which). On Windows a segment has no name to remove: it vanishes
    // with its last handle. There this returns true (`*existed` false) when no process holds
    // it, and false with a reason when one does.
    static bool Remove(const std::string& name, bool* existed, std::string* error);

    // Whether a segment lasts when no process has it open any more: true on Linux, where it
    // lasts until removed (or the machine restarts); false on Windows, where it vanishes with
    // the last handle and a value written to it by a process that alone held it is lost.
    static bool OutlivesItsHolders();

    // Whether `name` is acceptable as a segment name: 1 to 200 characters, none of them a
    // slash, a backslash or a control character, and not "." or "..".
    static bool IsValidName(const std::string& name);

    // The most segments one process can have mapped at once (Linux: the SIGBUS guard keeps a
    // fixed table of them). Opening one more fails with a reason.
    static constexpr int kMaxMappings = 256;

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    const std::string& name() const { return name_; }

    // Whether the segment shrank under this mapping and a page past its new end was touched:
    // the mapping then holds zeros of this process's own and no longer reaches the segment. One
    // atomic load; safe from any thread. Never true on Windows.
    bool Faulted() const;

    // Looks at the segment as it is now: its size, whether its name still leads to it, whether
    // the mapping faulted. A few system calls (Linux: four); safe from any thread while the
    // object lives. When the segment cannot be looked at, reports what it can (size 0 when not
    // even that).
    SegmentState Inspect() const;

private:
    // Each system's part of CreateOrOpen, OpenExisting and Remove, called with a valid name,
    // the results cleared, and `refused` never null.
    static std::unique_ptr<SharedMemory> CreateOrOpenChecked(const std::string& name,
                                                             std::size_t size, bool* created,
                                                             std::string* error, bool* refused);
    static std::unique_ptr<SharedMemory> OpenExistingChecked(const std::string& name, bool* missing,
                                                             std::string* error, bool* refused);
    static bool RemoveChecked(const std::string& name, bool* existed, std::string* error);

    // `guard`, `device` and `inode` are the Linux guard entry and the object's identity.
    SharedMemory(void* data, std::size_t size, std::intptr_t handle, std::string name,
                 int guard = -1, std::uint64_t device = 0, std::uint64_t inode = 0);
    void* data_;
    std::size_t size_;
    std::intptr_t handle_;  // the descriptor on Linux, the mapping handle on Windows
    std::string name_;
    int guard_;             // Linux: this mapping's entry in the SIGBUS guard
    std::uint64_t device_;  // Linux: the object's identity when it was opened
    std::uint64_t inode_;
};

}  // namespace platform
