#pragma once

// The event journal (vokrin_events.jsons) as the tests read it back: one record a line,
// {"t": SECONDS, "type": "TYPE", ...}, in the order written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vokrin_test {

struct JournalRecord {
    std::optional<std::int64_t> t;  // seconds since 1970; none when the line does not start so
    std::string type;               // the value of "type"; "" when the line has none
    // The line with its time replaced by T ({"t": T, "type": ...}), so that records compare
    // whenever they were written; "<malformed> LINE" when it does not start as a record does.
    std::string text;
};

// The records of the journal file at `path`; none when it is missing.
std::vector<JournalRecord> ReadJournal(const std::string& path);

// Whether `record` is one the focus supervisor or the reason dialog writes: "unhide", "hide",
// "select_reason_...".
bool WrittenBySupervisor(const JournalRecord& record);

}  // namespace vokrin_test
