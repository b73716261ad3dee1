#include <charconv>

#include "platform/os/file_io_p.h"

namespace platform {

std::string ReplacementName(const std::string& target, std::int64_t processId,
                            std::uint64_t counter) {
    return target + ".~" + std::to_string(processId) + "-" + std::to_string(counter);
}

std::optional<std::int32_t> ReplacementOwner(std::string_view name, std::string_view base) {
    const std::string prefix = std::string(base) + ".~";
    if (name.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) {
        return std::nullopt;
    }
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    if (ec != std::errc() || end != name.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    for (const char c : name.substr(dash + 1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return pid;
}

FileReadError TooLargeError(std::uint64_t size, std::size_t maxBytes) {
    return {FileReadError::Kind::TooLarge, "too large (" + std::to_string(size) +
                                               " bytes; the limit is " + std::to_string(maxBytes) +
                                               " bytes)"};
}

}  // namespace platform
