#pragma once

// One record of the event journal as the panel writes it, one JSON object a line:
//     {"t": 1700000000, "type": "select_reason_success", "reason": "cement", "note": "silo 2"}
// and the reader of such lines. The reader is tolerant where it costs nothing (any JSON
// whitespace between tokens, a CR before the LF, members in any order, members it does not know
// skipped whatever their value) and strict where a wrong guess would falsify the report: a line
// is a record only when it is one well-formed JSON object with an integer "t" within
// [kFirstTimestamp, kLastTimestamp], a text "type" naming a RecordType (below) and, for
// the two reason records, a text "reason" (and a text "note" when it has one); "t", "type",
// "reason" and "note" may each appear once.

#include <cstdint>
#include <string>
#include <string_view>

#include "plant_names/plant_names.h"

namespace vokrin_journal {

// Timestamps are whole seconds since 1970-01-01 00:00:00 UTC. Outside this range (before 1970,
// or after 2999-12-31 23:59:59 UTC) a record is taken for broken: no clock of a running plant
// says so, and every date and duration within it is computed without overflow everywhere.
inline constexpr std::int64_t kFirstTimestamp = 0;
inline constexpr std::int64_t kLastTimestamp = 32503679999;

// The record types and their names are the panel's, spelt once for writer and reader.
using RecordType = plant_names::JournalRecordType;

struct JournalRecord {
    std::int64_t t = 0;
    RecordType type = RecordType::Init;
    // The decoded texts of a reason record (UTF-8; a byte sequence that is not UTF-8, and an
    // escaped lone surrogate, became U+FFFD); empty for the other records. The note is the
    // operator's text as typed.
    std::string reason;
    std::string note;
};

// Reads lines into records. Keeps its scratch buffers (and those of the record it fills) from
// line to line, so that reading a journal allocates nothing per line once they have grown.
class RecordParser {
public:
    // Fills `record` from `line` (without its LF; a CR before it is whitespace) and returns
    // true when the line is a record; returns false for a broken line, `record` then meaningless.
    bool Parse(std::string_view line, JournalRecord& record);

private:
    std::string key_;
    std::string type_;
};

}  // namespace vokrin_journal
