#pragma once

// Facts about the running process.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The operating system's identifier of this process.
std::int32_t CurrentProcessId();

// Whether a process with this identifier runs now. A process of another user counts as
// running; an identifier of 0 or less never does. An identifier reused by an unrelated process
// also answers true, so a caller that cleans up after dead processes errs on the side of
// keeping.
bool ProcessRunning(std::int32_t processId);

// The value of environment variable `name`, or nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace platform
