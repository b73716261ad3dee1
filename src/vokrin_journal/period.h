#pragma once

// Manual-operation periods, and how the records of one journal make them.
//
// A period begins with "unhide" and normally ends with the next "hide". Its reason is that of
// the first "select_reason_success" inside it; every "select_reason_failure" inside it is a
// failed attempt. A period can also end without its "hide":
//  - Shutdown: a "finalization", or an "init" (the panel started again after a crash), came
//    first; the period ends at that record's time.
//  - NextUnhide: another "unhide" came first, so the "hide" record is missing (it could not be
//    written); the period ends where the next one begins.
//  - Open: the journal ended inside it (the panel is showing now, or the journal was cut off);
//    its end is not known.
// Records that belong to no period (a "hide", or a reason record, while none is open) change
// nothing; the builder says so, so that the reader can list them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vokrin_journal/journal_record.h"

namespace vokrin_journal {

enum class EndedBy { Hide, Shutdown, NextUnhide, Open };

// The word for `how` in every report: "hide", "shutdown", "unhide", "open".
const char* EndedByName(EndedBy how);

// A refused reason: what was chosen and the note given with it.
struct Attempt {
    std::string reason;
    std::string note;
};

// The failed attempts of a period that are kept with their texts; the rest are only counted, so
// that a journal cannot make one period hold unbounded text.
inline constexpr std::size_t kKeptAttempts = 10;

struct Period {
    std::int64_t start = 0;  // the "unhide" record's time, seconds since 1970 UTC
    std::int64_t end = 0;    // the ending record's time; for an open period, its start
    EndedBy endedBy = EndedBy::Open;
    bool reasonAccepted = false;  // false: no reason (dialog disabled, or cut short before)
    std::string reason;
    std::string note;
    std::uint64_t failedAttempts = 0;  // all of them
    std::vector<Attempt> failed;       // the first kKeptAttempts of them
    std::size_t journal = 0;           // index of the journal among those read
    std::uint64_t line = 0;            // the "unhide" record's line in it (from 1)

    // Seconds from start to end: 0 for an open period and when the end's time is earlier than
    // the start's (the station's clock was set back inside the period).
    std::int64_t Duration() const;
};

// Turns the records of one journal, in their order, into periods.
class PeriodBuilder {
public:
    explicit PeriodBuilder(std::size_t journal = 0) : journal_(journal) {}

    // Takes the next record, found on `line`. Returns false when the record belongs to no period
    // and was ignored.
    bool Add(const JournalRecord& record, std::uint64_t line);

    // The periods in the order they began; a period still open is kept as Open. The builder is
    // empty afterwards.
    std::vector<Period> Finish();

private:
    void Close(std::int64_t end, EndedBy how);

    std::size_t journal_;
    std::optional<Period> open_;
    std::vector<Period> periods_;
};

}  // namespace vokrin_journal
