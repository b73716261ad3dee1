#pragma once

// UTF-8: reading one code point with full validation, and writing one.
//
// Well-formed means what Unicode calls well-formed (its table 3-7): no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short and no stray
// continuation byte. Every reader of outside text (journal lines, operators' notes) decides with
// DecodeUtf8 what is a character and what is a damaged byte, so that they all agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vokrin_text {

// U+FFFD, which stands in for a byte or code point that cannot be kept.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct CodePoint {
    std::uint32_t code = 0;
    std::size_t length = 0;  // bytes it takes; 0: `bytes` starts with no well-formed sequence
};

// The code point at the start of `bytes` and its length in bytes (1 to 4). Length 0 when
// `bytes` is empty or does not start with a well-formed sequence; the caller then takes one
// byte as damaged and goes on with the next.
CodePoint DecodeUtf8(std::string_view bytes);

// Appends `code` in UTF-8. A surrogate or a value above U+10FFFF, which UTF-8 cannot carry, is
// appended as U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t code);

}  // namespace vokrin_text
