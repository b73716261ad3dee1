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

// Appends `c`, escaped when it is a control character below U+0020.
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
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                out += kHex[static_cast<unsigned char>(c) & 0xf];
            } else {
                out += c;
            }
    }
}

}  // namespace

std::string EventRecord::JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            AppendEscapingControl(out, c);
        }
    }
    return out;
}

std::string EventRecord::ControlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        AppendEscapingControl(out, c);
    }
    return out;
}

}  // namespace vokrin_mem_u
