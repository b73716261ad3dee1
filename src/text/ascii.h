#pragma once

// The ASCII rules of names that are ASCII by contract (INI section and key names, plant-file
// keys, language codes, file name extensions): only "A" to "Z" have a case, and only the space
// and the tab are blanks. Every other byte, UTF-8 included, is a character of its own that no
// rule here changes, so that every reader of such a name compares and trims it alike.

#include <string>
#include <string_view>

namespace vokrin_text {

// Whether `c` is a blank: a space or a tab (a CR or an LF is not).
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// `c` in lower case when it is "A" to "Z"; any other byte as it is.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with "A" to "Z" in lower case and every other byte as it is.
std::string LowerAscii(std::string_view text);

// `text` without its leading and trailing blanks (IsBlank).
constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace vokrin_text
