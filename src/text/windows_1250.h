#pragma once

// The Windows-1250 code page. The language files of the plant station hold their texts in it;
// they are decoded to UTF-8 only when shown.

#include <string>
#include <string_view>

namespace vokrin_text {

// Decodes Windows-1250 bytes to UTF-8. Bytes that the code page leaves undefined (0x81, 0x83,
// 0x88, 0x90, 0x98) become U+FFFD.
std::string Windows1250ToUtf8(std::string_view bytes);

}  // namespace vokrin_text
