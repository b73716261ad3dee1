/*
 * Turns journal records into periods while holding at most one open period. Add starts, fills or
 * closes it, Close moves it to the finished list, and Finish hands that list over. Records must
 * arrive in journal order, because what a record does depends on whether a period is open and a
 * closed one is not touched again.
 */
#include "vokrin_journal/period.h"

#include <utility>

namespace vokrin_journal {

const char* EndedByName(EndedBy how) {
    switch (how) {
        case EndedBy::Hide:
            return "hide";
        case EndedBy::Shutdown:
            return "shutdown";
        case EndedBy::NextUnhide:
            return "unhide";
        case EndedBy::Open:
            break;
    }
    return "open";
}

std::int64_t Period::Duration() const {
    // Both times lie within [kFirstTimestamp, kLastTimestamp]: the difference cannot overflow.
    return endedBy == EndedBy::Open || end < start ? 0 : end - start;
}

// Callers must have checked that a period is open, since open_ is dereferenced without a test. The
// reset matters: a moved-from optional still counts as holding a value.
void PeriodBuilder::Close(std::int64_t end, EndedBy how) {
    open_->end = end;
    open_->endedBy = how;
    periods_.push_back(std::move(*open_));
    open_.reset();
}

bool PeriodBuilder::Add(const JournalRecord& record, std::uint64_t line) {
    switch (record.type) {
        case RecordType::Init:
        case RecordType::Finalization:
            if (open_) {
                Close(record.t, EndedBy::Shutdown);
            }
            return true;
        case RecordType::InitDone:
            return true;
        case RecordType::Unhide:
            if (open_) {
                // One time ends the old period and starts the new, so the two meet without a gap.
                Close(record.t, EndedBy::NextUnhide);
            }
            open_.emplace();
            open_->start = record.t;
            open_->end = record.t;
            open_->journal = journal_;
            open_->line = line;
            return true;
        case RecordType::Hide:
            if (!open_) {
                return false;
            }
            Close(record.t, EndedBy::Hide);
            return true;
        case RecordType::ReasonSuccess:
            if (!open_) {
                return false;
            }
            // Only the first accepted reason counts: the dialog closes with it.
            if (!open_->reasonAccepted) {
                open_->reasonAccepted = true;
                open_->reason = record.reason;
                open_->note = record.note;
            }
            return true;
        case RecordType::ReasonFailure:
            if (!open_) {
                return false;
            }
            // Counted even after a reason was accepted; twelve failures give a count of 12 and ten
            // kept texts.
            ++open_->failedAttempts;
            if (open_->failed.size() < kKeptAttempts) {
                open_->failed.push_back({record.reason, record.note});
            }
            return true;
    }
    // Reached only with a value that is none of the cases above.
    return false;
}

std::vector<Period> PeriodBuilder::Finish() {
    if (open_) {
        periods_.push_back(std::move(*open_));
        open_.reset();
    }
    return std::exchange(periods_, {});
}

}  // namespace vokrin_journal
