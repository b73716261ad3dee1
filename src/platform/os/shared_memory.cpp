/*
 * Front half of the segment class, shared by both systems: it clears the result flags, vets the
 * name and only then passes control to the system's own Checked function. A rejected name
 * therefore comes back with the flags false and just `*error` filled. The constructor only stores
 * what those functions have already opened and mapped.
 */
#include "platform/os/shared_memory.h"

#include <utility>

namespace platform {
namespace {

// Whether `name` may name a segment; otherwise false with the reason in `*error`.
bool CheckName(const std::string& name, std::string* error) {
    if (SharedMemory::IsValidName(name)) {
        return true;
    }
    *error = "invalid shared memory name '" + name + "'";
    return false;
}

}  // namespace

SharedMemory::SharedMemory(void* data, std::size_t size, std::intptr_t handle, std::string name,
                           int guard, std::uint64_t device, std::uint64_t inode)
    : data_(data),
      size_(size),
      handle_(handle),
      name_(std::move(name)),
      guard_(guard),
      device_(device),
      inode_(inode) {}

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& name, std::size_t size,
                                                         bool* created, std::string* error,
                                                         bool* refused) {
    bool ignored = false;
    // Re-aims the parameter itself, so later writes need no null test; `created` has no such
    // fallback and must not be null.
    refused = refused != nullptr ? refused : &ignored;
    *refused = false;
    *created = false;
    if (!CheckName(name, error)) {
        return nullptr;
    }
    return CreateOrOpenChecked(name, size, created, error, refused);
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExisting(const std::string& name, bool* missing,
                                                         std::string* error, bool* refused) {
    bool ignored = false;
    refused = refused != nullptr ? refused : &ignored;
    *refused = false;
    *missing = false;
    if (!CheckName(name, error)) {
        return nullptr;
    }
    return OpenExistingChecked(name, missing, error, refused);
}

bool SharedMemory::Remove(const std::string& name, bool* existed, std::string* error) {
    *existed = false;
    // On Linux RemoveChecked leaves `*existed` untouched for an unknown name, so it must be false
    // by now.
    if (!CheckName(name, error)) {
        return false;
    }
    return RemoveChecked(name, existed, error);
}

bool SharedMemory::IsValidName(const std::string& name) {
    // The limit counts bytes: 100 two-byte UTF-8 characters just fit.
    if (name.empty() || name.size() > 200 || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, byte 0xC3 would be -61 and fail the `< 0x20` test; as 195 it
        // passes.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
