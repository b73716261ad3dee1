#include "vokrin_mem_u/event_record.h"

#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

EventRecord::EventRecord(std::string_view type)
    : EventRecord(TimeStampFrom(std::chrono::system_clock::now()), type) {}

EventRecord::EventRecord(std::int64_t timestamp, std::string_view type)
    : body_("{\"t\": " + std::to_string(timestamp) + ", \"type\": \"" + JsonEscape(type) + "\"") {}

EventRecord& EventRecord::Text(std::string_view name, std::string_view value) {
    body_ += ", \"" + JsonEscape(name) + "\": \"" + JsonEscape(value) + "\"";
    return *this;
}

EventRecord& EventRecord::EscapedText(std::string_view name, std::string_view value) {
    body_ += ", \"" + JsonEscape(name) + "\": \"" + ControlEscape(value) + "\"";
    return *this;
}

EventRecord& EventRecord::Number(std::string_view name, std::int64_t value) {
    body_ += ", \"" + JsonEscape(name) + "\": " + std::to_string(value);
    return *this;
}

namespace {

// Appends `c`, escaped when it is a control character below U+0020 or DEL.
void AppendEscapingControl(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
                out += "\\u00";
                out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                out += kHex[static_cast<unsigned char>(c) & 0xf];
            } else {
                out += c;
            }
    }
}

// Escapes the control characters of UTF-8 `text` (C0, DEL and the C1 range U+0080 to U+009F,
// which some readers take for line ends) and, with `quotes`, backslashes and double quotes.
std::string Escape(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
        if (quotes && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (c == '\xc2' && next >= 0x80 && next <= 0x9f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 0xf];
            ++i;
        } else {
            AppendEscapingControl(out, c);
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
