/*
 * Renames the kept logs one number up and then moves the last run's log to number 1. A failed step
 * does not stop the later ones, and the problems are returned as text because the new log does not
 * exist yet.
 */
#include "vokrin_mem_u/log_rotation.h"

#include <filesystem>
#include <system_error>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/plant_paths.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

std::string KeptLogPath(const std::string& log, int n) {
    return platform::FinalLinkTarget(log) + "." + std::to_string(n);
}

std::string KeepPreviousLogs(const std::string& log) {
    const std::string file = platform::FinalLinkTarget(log);
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::NativePath(file), ec);
    // An empty log must not push out an older one that has something to say.
    if (ec || size == 0 || !FileExists(file)) {
        return {};
    }
    const auto generation = [&log](int n) { return platform::NativePath(KeptLogPath(log, n)); };
    std::string problem;
    // Oldest first, so that no rename lands on a file that exists (which Windows refuses).
    std::filesystem::remove(generation(kLogGenerations), ec);
    // With three generations, LOG.3 has just been removed, then LOG.2 becomes LOG.3 and LOG.1
    // becomes LOG.2. Only the first failure is kept for the message.
    for (int n = kLogGenerations - 1; n >= 1; --n) {
        if (std::filesystem::exists(generation(n), ec)) {
            std::filesystem::rename(generation(n), generation(n + 1), ec);
            if (ec && problem.empty()) {
                problem = "the log <" + ExpandPath(KeptLogPath(log, n)) + "> cannot be renamed (" +
                          ec.message() + "); older logs give way to the previous run's";
            }
        }
    }
    std::filesystem::remove(generation(1), ec);  // still there when it could not move on
    std::filesystem::rename(platform::NativePath(file), generation(1), ec);
    // Each filesystem call sets ec anew, so this tests the last rename alone.
    if (ec) {
        return (problem.empty() ? "" : problem + "; ") + "the previous run's log <" +
               ExpandPath(file) + "> cannot be kept: " + ec.message();
    }
    return problem;
}

}  // namespace vokrin_mem_u
