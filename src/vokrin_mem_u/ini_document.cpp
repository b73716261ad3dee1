/*
 * Keeps an INI text as a list of lines, each split into its text and its line end, and answers
 * lookups through an index of lower-case names. Reads go from Value through FindKey to a line
 * number, and that line is parsed afresh, so no parsed value is stored. WriteString edits the list
 * and then calls Reindex, because an inserted line shifts the numbers of those after it. Text
 * joins the list again, which gives back the original bytes wherever nothing was written.
 */
#include "vokrin_mem_u/ini_document.h"

#include <charconv>
#include <limits>

namespace vokrin_mem_u {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Bytes above 0x7F pass unchanged whatever the locale, so accented letters in a name match only
// when their bytes are equal.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Replaces byte for byte, so a CR LF inside a value becomes two blanks and the length stays the
// same.
std::string WithoutLineBreaks(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return out;
}

// The line end given to a last line that had none. After a CR, a bare LF would join it into a
// CR LF line end and take the CR out of the line's text, so such a line gets CR LF.
std::string EndForLastLine(std::string_view text, const std::string& end) {
    return (!text.empty() && text.back() == '\r') ? std::string("\r\n") : end;
}

}  // namespace

// "a\r\nb" becomes the line "a" with end "\r\n" and the line "b" with an empty end. A text that
// ends in LF gets no extra empty line, and a CR that no LF follows stays in its line's text.
IniDocument::IniDocument(std::string_view text) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            lines_.push_back({std::string(text), std::string()});
            break;
        }
        std::string_view body = text.substr(0, newline);
        if (!body.empty() && body.back() == '\r') {
            body.remove_suffix(1);
            lines_.push_back({std::string(body), "\r\n"});
        } else {
            lines_.push_back({std::string(body), "\n"});
        }
        text.remove_prefix(newline + 1);
    }
    Reindex();
}

// Keys that stand before the first section line are left out, so no lookup finds them.
void IniDocument::Reindex() {
    index_.clear();
    std::unordered_map<std::string, std::size_t>* section = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed parsed = Parse(Content(i));
        if (parsed.kind == Kind::Section) {
            // A repeated section name yields the same inner map, so the later section adds the
            // keys that the first one lacks. The pointer stays valid while index_ grows, since an
            // unordered_map does not move its elements when it rehashes.
            section = &index_[Lower(parsed.name)];
        } else if (parsed.kind == Kind::Key && section != nullptr) {
            section->emplace(Lower(parsed.name), i);  // the first occurrence stays
        }
    }
}

std::string_view IniDocument::Content(std::size_t index) const {
    std::string_view text = lines_[index].text;
    // With the mark in front, a first line "[General]" would not begin with a bracket and its
    // section would be lost. Only the view is shortened; the stored line keeps the mark, so Text
    // writes it back.
    if (index == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        text.remove_prefix(kUtf8Bom.size());
    }
    return text;
}

// The returned name and value are views into the given text and end with it. A ";" counts as a
// comment only at the start of a line: after "=" it belongs to the value.
IniDocument::Parsed IniDocument::Parse(std::string_view text) {
    const std::string_view line = Trim(text);
    Parsed parsed;
    if (line.empty() || line.front() == ';') {
        return parsed;
    }
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = Kind::Section;
            parsed.name = Trim(line.substr(1, close - 1));
        }
        // A line that opens a bracket without closing it stays Kind::Other, even if it contains
        // "=". Anything after the first "]" is ignored.
        return parsed;
    }
    // The first "=" divides the line, so "a = b=c" gives the name "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return parsed;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
        return parsed;
    }
    parsed.kind = Kind::Key;
    parsed.name = key;
    parsed.value = Trim(line.substr(equals + 1));
    return parsed;
}

std::ptrdiff_t IniDocument::FindKey(std::string_view section, std::string_view key) const {
    const auto found = index_.find(Lower(section));
    if (found == index_.end()) {
        return -1;
    }
    const auto line = found->second.find(Lower(key));
    return line == found->second.end() ? -1 : static_cast<std::ptrdiff_t>(line->second);
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    const std::ptrdiff_t index = FindKey(section, key);
    if (index < 0) {
        return std::nullopt;
    }
    return std::string(Parse(Content(static_cast<std::size_t>(index))).value);
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    auto value = Value(section, key);
    return value ? std::move(*value) : std::string(def);
}

std::optional<std::int32_t> IniDocument::ParseInteger(std::string_view value) {
    // from_chars takes a minus sign but no plus sign, so the plus is removed here. Without the
    // check for a following minus, "+-5" would be read as -5.
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
        if (!value.empty() && value.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t result = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, result, 10);
    // The whole value must be used up: "12a" stops at the "a" and is refused, and "2147483648" is
    // refused as out of range.
    if (value.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return result;
}

std::int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t def) const {
    const auto value = Value(section, key);
    if (!value) {
        return def;
    }
    return ParseInteger(*value).value_or(def);
}

// Only the first character decides: "10" is true, while "true" and "01" are false.
bool IniDocument::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const auto value = Value(section, key);
    if (!value || value->empty()) {
        return def;
    }
    return value->front() == '1';
}

bool IniDocument::SectionExists(std::string_view section) const {
    return index_.count(Lower(section)) != 0;
}

// The reference may point into lines_, so it must be copied before lines_ changes.
const std::string& IniDocument::NewLineEnd() const {
    static const std::string kCrLf = "\r\n";
    if (!lines_.empty() && !lines_.front().end.empty()) {
        return lines_.front().end;
    }
    return kCrLf;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::string cleanValue = WithoutLineBreaks(value);
    const std::ptrdiff_t found = FindKey(section, key);
    if (found >= 0) {
        Line& line = lines_[static_cast<std::size_t>(found)];
        // A key line always follows a section line, so it is never the first line and never
        // carries a byte-order mark.
        const std::string_view existingKey = Parse(Content(static_cast<std::size_t>(found))).name;
        // existingKey points into line.text, so the new text is built completely before it is
        // assigned.
        line.text = std::string(existingKey) + "=" + cleanValue;
        Reindex();
        return;
    }
    // This is a copy because the insertions below move the lines that NewLineEnd refers to.
    const std::string end = NewLineEnd();
    const std::string keyLine = WithoutLineBreaks(key) + "=" + cleanValue;

    // The key goes after the last non-blank line of the first section of that name.
    std::ptrdiff_t sectionLine = -1;
    std::size_t insertAfter = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed parsed = Parse(Content(i));
        if (sectionLine < 0) {
            if (parsed.kind == Kind::Section && SameName(parsed.name, section)) {
                sectionLine = static_cast<std::ptrdiff_t>(i);
                insertAfter = i;
            }
            continue;
        }
        if (parsed.kind == Kind::Section) {
            break;
        }
        if (!Trim(Content(i)).empty()) {
            insertAfter = i;
        }
    }
    if (sectionLine >= 0) {
        // Only the last line can lack an end; without one, the new key would run on in the same
        // line.
        if (lines_[insertAfter].end.empty()) {
            lines_[insertAfter].end = EndForLastLine(lines_[insertAfter].text, end);
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                      Line{keyLine, end});
        Reindex();
        return;
    }

    if (!lines_.empty()) {
        if (lines_.back().end.empty()) {
            lines_.back().end = EndForLastLine(lines_.back().text, end);
        }
        // One blank line sets the new section apart, unless the text already ends with a blank
        // line or is empty.
        if (!Trim(Content(lines_.size() - 1)).empty()) {
            lines_.push_back({std::string(), end});
        }
    }
    lines_.push_back({"[" + WithoutLineBreaks(section) + "]", end});
    lines_.push_back({keyLine, end});
    Reindex();
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

}  // namespace vokrin_mem_u
