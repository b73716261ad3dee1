// The parts of file_io.h that the standard library's file system functions cover on every
// operating system.

#include "platform/os/file_io.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/os/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;

// The process id in a temporary file name "BASE.~PID-N", or nullopt when `name` is not one.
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

}  // namespace

std::string FinalLinkTarget(const std::string& path) {
    fs::path current(path);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) {
            break;
        }
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) {
            break;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current.string();
}

std::vector<std::string> RemoveStaleReplacements(const std::string& path) {
    const fs::path target(FinalLinkTarget(path));
    const std::string base = target.filename().string();
    fs::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& candidate = it->path();
        const auto owner = ReplacementOwner(candidate.filename().string(), base);
        std::error_code ignored;
        if (owner && !ProcessRunning(*owner) &&
            fs::is_regular_file(fs::symlink_status(candidate, ignored)) &&
            fs::remove(candidate, ignored)) {
            removed.push_back(candidate.string());
        }
    }
    return removed;
}

}  // namespace platform
