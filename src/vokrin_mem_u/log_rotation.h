#pragma once

// The logs of earlier runs kept beside the log: LOG.1 the previous run's (the one that says why
// a restarted panel ended), LOG.2 the one before, up to LOG.<kLogGenerations>. A log that is a
// symbolic link keeps its generations beside the file it names. Main thread, at start-up, before
// the new log is made.

#include <string>

namespace vokrin_mem_u {

// Where the log `log` keeps the log of the run `n` runs back (1 to kLogGenerations).
std::string KeptLogPath(const std::string& log, int n);

// Moves each kept generation one back and the log of the run before to LOG.1; the oldest goes.
// An empty or missing log leaves the generations as they are. An older generation that cannot
// move on gives way: the previous run's log takes LOG.1 all the same. Returns why a generation
// could not be kept (empty when all went well), to be logged once the new log exists.
std::string KeepPreviousLogs(const std::string& log);

}  // namespace vokrin_mem_u
