#include "platform/os/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>

namespace platform {

std::int32_t CurrentProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

bool ProcessRunning(std::int32_t processId) {
    if (processId <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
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
