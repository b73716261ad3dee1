/*
 * Builds and recognises the names of temporary files, words read errors and runs the read loop,
 * leaving system calls to its callers. ReplacementOwner accepts only the pattern that
 * ReplacementName writes, so the two must change together. ReadToEnd draws its data through a
 * callback and reports failures with the error builders above it.
 */
#include <charconv>
#include <system_error>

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
    // Both numbers must be there: for the base "a.ini", "a.ini.~12-3" passes, while "a.ini.~-3"
    // and "a.ini.~12-" do not.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) {
        return std::nullopt;
    }
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    // Parsing has to stop exactly at the dash, which refuses "12x-3"; a number too large for 32
    // bits sets `ec`.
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

FileReadError UnreadableError(int code) {
    return {FileReadError::Kind::Unreadable,
            "cannot read: " + std::system_category().message(code)};
}

FileReadError OpenForReadingError(bool missing, const std::string& reason) {
    if (missing) {
        return {FileReadError::Kind::Missing, "file not found"};
    }
    // The kind is told by comparing the text, so callers must pass kNotRegular unaltered.
    return {reason == kNotRegular ? FileReadError::Kind::NotRegularFile
                                  : FileReadError::Kind::Unreadable,
            reason};
}

std::optional<std::string> ReadToEnd(
    std::uint64_t size, std::size_t maxBytes, FileReadError* error,
    const std::function<ChunkRead(char* buffer, std::size_t room)>& readSome) {
    if (size > maxBytes) {
        *error = TooLargeError(size, maxBytes);
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t used = 0;
    char spill[16384];
    for (;;) {
        // Once the expected size is filled, reads go to `spill`, which finds either the end or
        // growth. With a size of 10 and a file grown to 15, 10 bytes land in place, 5 are
        // appended, and the next read returns 0.
        const bool inPlace = used < content.size();
        const ChunkRead read = inPlace ? readSome(content.data() + used, content.size() - used)
                                       : readSome(spill, sizeof spill);
        if (read.failure != 0) {
            *error = UnreadableError(read.failure);
            return std::nullopt;
        }
        if (read.bytes == 0) {
            break;
        }
        if (!inPlace) {
            // Checked before appending, so the content never exceeds the limit; the size reported
            // is what was read so far.
            if (used + read.bytes > maxBytes) {
                *error = TooLargeError(used + read.bytes, maxBytes);
                return std::nullopt;
            }
            content.append(spill, read.bytes);
        }
        used += read.bytes;
    }
    // Cuts off the zero bytes left over when the file shrank after its size was taken.
    content.resize(used);
    return content;
}

}  // namespace platform
