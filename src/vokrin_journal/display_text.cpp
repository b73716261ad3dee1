#include "vokrin_journal/display_text.h"

#include <cstdint>

namespace vokrin_journal {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The code point of the well-formed UTF-8 sequence at the start of `text`, and its length;
// length 0 when the first byte starts none.
struct Decoded {
    std::uint32_t code = 0;
    std::size_t length = 0;
};

Decoded DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return {};
        }
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    return {code, length};
}

// Characters that are invisible yet change how a terminal lays out what follows them, or hide
// between visible ones (the zero-width characters and the byte order mark).
bool IsLayoutControl(std::uint32_t code) {
    return code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || code == 0x2060 ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// C0 and DEL, the C1 range, and the layout controls: what a terminal may act on or hide.
bool IsControl(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || IsLayoutControl(code);
}

void AppendCodeEscape(std::string& out, std::uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(code >> shift) & 0xF];
    }
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const Decoded d = DecodeUtf8(text);
        if (d.length == 0) {
            const auto byte = static_cast<unsigned char>(text[0]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            text.remove_prefix(1);
            continue;
        }
        switch (d.code) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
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
                if (IsControl(d.code)) {
                    AppendCodeEscape(out, d.code);
                } else {
                    out.append(text.data(), d.length);
                }
        }
        text.remove_prefix(d.length);
    }
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    AppendTerminalText(out, text);
    out += '"';
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

void AppendCsvText(std::string& out, std::string_view text) {
    out += '"';
    if (!text.empty()) {
        const char first = text.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
            first == '\r') {
            out += '\'';
        }
    }
    while (!text.empty()) {
        const Decoded d = DecodeUtf8(text);
        if (d.length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        if (d.code == '"') {
            out += "\"\"";
        } else if (d.code != '\t' && d.code != '\n' && d.code != '\r' && IsControl(d.code)) {
            AppendCodeEscape(out, d.code);
        } else {
            out.append(text.data(), d.length);
        }
        text.remove_prefix(d.length);
    }
    out += '"';
}

void AppendXmlText(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const Decoded d = DecodeUtf8(text);
        if (d.length == 0) {
            text.remove_prefix(1);
            continue;
        }
        switch (d.code) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (d.code >= 0x20 && d.code != 0xFFFE && d.code != 0xFFFF) {
                    out.append(text.data(), d.length);
                }
        }
        text.remove_prefix(d.length);
    }
}

}  // namespace vokrin_journal
