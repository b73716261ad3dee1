#pragma once

// The escapes of JSON strings (RFC 8259), one code point at a time. The event journal writes
// them and the journal report shows its texts with them, so both spell an escape alike.

#include <cstdint>
#include <string>

namespace vokrin_text {

// Appends the escape JSON has for `code` inside a string: \" \\ \b \f \n \r \t for those seven,
// \uXXXX (four lower-case hexadecimal digits) for any other code point up to U+FFFF, and the
// UTF-16 surrogate pair \uXXXX\uXXXX above it. Which code points need escaping is the caller's
// choice.
void AppendJsonEscape(std::string& out, std::uint32_t code);

// Appends \uXXXX (or the surrogate pair above U+FFFF) for `code` alone, without the short forms:
// for texts where \n would read as something else than a line end.
void AppendUnicodeEscape(std::string& out, std::uint32_t code);

}  // namespace vokrin_text
