#pragma once

// Private to the file_io implementations: the name of the temporary file of a whole-file
// replacement, shared by every operating system's implementation so that a leftover is known
// for what it is wherever it was made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "TARGET.~PID-N": the target's path, the writer's process id and a counter of the writer's.
std::string ReplacementName(const std::string& target, std::int64_t processId,
                            std::uint64_t counter);

// The process id in the file name `name` when it is such a temporary file of the target named
// `base` (a file name without directory), or nullopt when it is not one.
std::optional<std::int32_t> ReplacementOwner(std::string_view name, std::string_view base);

}  // namespace platform
