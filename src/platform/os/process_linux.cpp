#include "platform/os/process.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

std::int32_t CurrentProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    // Nothing in the program changes its environment, so reading it is safe from any thread.
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace platform
