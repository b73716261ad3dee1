#pragma once

// Builds one record of the event journal: a JSON object on one line with the exact spacing the
// journal's readers expect,
//     {"t": 1700000000, "type": "init_done", "enable_reason_dialog": 1}
// "t" (seconds since 1970, see TimeStampStr) and "type" come first, then the fields in the order
// they are added. Text values are escaped completely for JSON: besides the backslash and the
// double quote, every control character (below U+0020, DEL, and U+0080 to U+009F) becomes an
// escape, so that no text can break a record or start a new line for any reader.

#include <cstdint>
#include <string>
#include <string_view>

#include "plant_names/plant_names.h"

namespace vokrin_mem_u {

class EventRecord {
public:
    // A record of `type` stamped with the current time.
    explicit EventRecord(plant_names::JournalRecordType type);
    // A record of the type named `type` stamped with `timestamp` (seconds since 1970).
    EventRecord(std::int64_t timestamp, std::string_view type);

    EventRecord& Text(std::string_view name, std::string_view value);
    // A text whose backslashes and double quotes the caller has escaped already (the reason
    // dialog's note): only its control characters are escaped here.
    EventRecord& EscapedText(std::string_view name, std::string_view value);
    EventRecord& Number(std::string_view name, std::int64_t value);

    // The complete record, without a line end.
    std::string str() const { return body_ + "}"; }

    static std::string JsonEscape(std::string_view text);
    // Escapes the control characters alone (the same as JsonEscape, without the backslash and
    // the double quote).
    static std::string ControlEscape(std::string_view text);

private:
    std::string body_;
};

}  // namespace vokrin_mem_u
