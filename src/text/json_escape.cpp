/*
 * Appends JSON escapes to the caller's string: AppendJsonEscape picks the short forms and leaves
 * the rest to AppendUnicodeEscape, which writes one or two UTF-16 units through AppendHex4.
 */
#include "text/json_escape.h"

namespace vokrin_text {
namespace {

void AppendHex4(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xF];
    }
}

}  // namespace

void AppendUnicodeEscape(std::string& out, std::uint32_t code) {
    if (code > 0xFFFF) {
        const std::uint32_t offset = code - 0x10000;
        AppendHex4(out, 0xD800 + ((offset >> 10) & 0x3FF));
        AppendHex4(out, 0xDC00 + (offset & 0x3FF));
    } else {
        AppendHex4(out, code);
    }
}

void AppendJsonEscape(std::string& out, std::uint32_t code) {
    switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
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
            AppendUnicodeEscape(out, code);
    }
}

}  // namespace vokrin_text
