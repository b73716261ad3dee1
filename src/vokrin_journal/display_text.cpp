/*
 * Rewrites UTF-8 texts for a terminal, a CSV field or XML, and counts the characters of a text.
 * The three escaping functions share one pattern: decode the character at the front, append it or
 * its replacement, then drop its bytes. They append to the caller's string without clearing it, so
 * a line can be built up in one buffer. IsControl decides what the terminal and CSV forms escape;
 * XML has its own rule.
 */
#include "vokrin_journal/display_text.h"

#include <cstdint>

#include "text/json_escape.h"
#include "text/utf8.h"

namespace vokrin_journal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Characters that are invisible yet change how a terminal lays out what follows them, or hide
// between visible ones (the zero-width characters and the byte order mark).
bool IsLayoutControl(std::uint32_t code) {
    return code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || code == 0x2060 ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// C0 and DEL, the C1 range, and the layout controls: what a terminal may act on or hide.
bool IsControl(std::uint32_t code) {
    // Tab, LF and CR count as controls here; AppendCsvText exempts them before it asks.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || IsLayoutControl(code);
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const vokrin_text::CodePoint d = vokrin_text::DecodeUtf8(text);
        // Length 0 marks a byte that starts no well-formed sequence. Only that byte is dropped, so
        // decoding resumes at the next one. A stray 0xC3 splits into 12 and 3 and is written as
        // \xc3.
        if (d.length == 0) {
            const auto byte = static_cast<unsigned char>(text[0]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            text.remove_prefix(1);
            continue;
        }
        // The backslash is escaped too; otherwise a typed backslash and n would read the same as
        // an escaped line feed.
        if (d.code == '\\' || d.code == '"' || IsControl(d.code)) {
            vokrin_text::AppendJsonEscape(out, d.code);
        } else {
            out.append(text.data(), d.length);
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
        // Counts the bytes that are not continuation bytes (10xxxxxx): "Č" is C4 8C, of which only
        // C4 counts, so its width is 1.
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

void AppendCsvText(std::string& out, std::string_view text) {
    out += '"';
    if (!text.empty()) {
        const char first = text.front();
        // All six are ASCII, so comparing the first byte is enough. The apostrophe goes inside the
        // quotes: =1+2 becomes "'=1+2".
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
            first == '\r') {
            out += '\'';
        }
    }
    while (!text.empty()) {
        const vokrin_text::CodePoint d = vokrin_text::DecodeUtf8(text);
        if (d.length == 0) {
            out += vokrin_text::kReplacementCharacter;
            text.remove_prefix(1);
            continue;
        }
        if (d.code == '"') {
            out += "\"\"";
        } else if (d.code != '\t' && d.code != '\n' && d.code != '\r' && IsControl(d.code)) {
            vokrin_text::AppendUnicodeEscape(out, d.code);
        } else {
            out.append(text.data(), d.length);
        }
        text.remove_prefix(d.length);
    }
    out += '"';
}

void AppendXmlText(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const vokrin_text::CodePoint d = vokrin_text::DecodeUtf8(text);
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
                // As references these survive in an attribute, where an XML parser turns a literal
                // tab or line end into a space.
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
