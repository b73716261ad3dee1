#include "platform/os/shared_memory.h"

#include <utility>

namespace platform {

SharedMemory::SharedMemory(void* data, std::size_t size, std::intptr_t handle, std::string name,
                           int guard, std::uint64_t device, std::uint64_t inode)
    : data_(data),
      size_(size),
      handle_(handle),
      name_(std::move(name)),
      guard_(guard),
      device_(device),
      inode_(inode) {}

bool SharedMemory::IsValidName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
