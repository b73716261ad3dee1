/*
 * Converts between UTF-8 bytes and code points. DecodeUtf8 classifies the lead byte, checks the
 * second byte against a range that depends on it, then adds six bits from each continuation byte.
 * AppendUtf8 goes the other way and picks the shortest form by the size of the code.
 */
#include "text/utf8.h"

namespace vokrin_text {

CodePoint DecodeUtf8(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // The lead byte gives the length and the first bits; the range of the second byte is what
    // rules out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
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
        // Ends here for stray continuation bytes, for C0 and C1, which could only start overlong
        // forms, and for F5 and above.
        return {};
    }
    // The size is tested first, so neither this line nor the loop reads past the end.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return {};
        }
        // For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC, the euro sign.
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    return {code, length};
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        // Tested before the three-byte branch, whose range would otherwise take in the surrogates.
        out += kReplacementCharacter;
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace vokrin_text
