/*
 * Builds one JSON object as text, in the order of the calls. The constructor opens the brace and
 * writes time and type; each adding method then appends a comma with one name and value and
 * returns the record, so calls can be chained. The brace stays open in body_, so that further
 * fields can follow.
 */
#include "vokrin_mem_u/event_record.h"

#include "text/json_escape.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

EventRecord::EventRecord(plant_names::JournalRecordType type)
    : EventRecord(TimeStampFrom(std::chrono::system_clock::now()),
                  plant_names::JournalRecordTypeName(type)) {}

EventRecord::EventRecord(std::int64_t timestamp, std::string_view type)
    : body_("{\"t\": " + std::to_string(timestamp) + ", \"type\": \"" + JsonEscape(type) + "\"") {}

EventRecord& EventRecord::Text(std::string_view name, std::string_view value) {
    body_ += ", \"" + JsonEscape(name) + "\": \"" + JsonEscape(value) + "\"";
    return *this;
}

// For a value whose quotes and backslashes are already escaped: a\"b goes in unchanged, where
// Text() would escape it again. A bare quote in it would end the JSON string early.
EventRecord& EventRecord::EscapedText(std::string_view name, std::string_view value) {
    body_ += ", \"" + JsonEscape(name) + "\": \"" + ControlEscape(value) + "\"";
    return *this;
}

EventRecord& EventRecord::Number(std::string_view name, std::int64_t value) {
    body_ += ", \"" + JsonEscape(name) + "\": " + std::to_string(value);
    return *this;
}

namespace {

// Escapes the control characters of UTF-8 `text` (C0, DEL and the C1 range U+0080 to U+009F,
// which some readers take for line ends) and, with `quotes`, backslashes and double quotes.
std::string Escape(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // 0 at the end of the text, so a final 0xC2 is copied and not taken for half of a pair.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
        if ((quotes && (c == '"' || c == '\\')) || c < 0x20 || c == 0x7f) {
            vokrin_text::AppendJsonEscape(out, c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9f) {
            // For U+0080 to U+009F the second UTF-8 byte equals the code point, so C2 85 becomes
            // the single escape for U+0085.
            vokrin_text::AppendJsonEscape(out, next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string EventRecord::JsonEscape(std::string_view text) {
    return Escape(text, /*quotes=*/true);
}

std::string EventRecord::ControlEscape(std::string_view text) {
    return Escape(text, /*quotes=*/false);
}

}  // namespace vokrin_mem_u
