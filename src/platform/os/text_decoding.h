#pragma once

// Text decoding. The language files of the plant station hold their texts in the Windows-1250
// code page; they are decoded to UTF-8 only when shown.

#include <string>
#include <string_view>

namespace platform {

// Decodes Windows-1250 bytes to UTF-8. Bytes that the code page leaves undefined (0x81, 0x83,
// 0x88, 0x90, 0x98) become U+FFFD.
std::string Windows1250ToUtf8(std::string_view text);

}  // namespace platform
