/*
 * Lower-cases a copy of the text, one byte at a time.
 */
#include "text/ascii.h"

namespace vokrin_text {

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

}  // namespace vokrin_text
