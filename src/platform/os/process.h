#pragma once

// Facts about the running process.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The operating system's identifier of this process.
std::int32_t CurrentProcessId();

// The value of environment variable `name`, or nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace platform
