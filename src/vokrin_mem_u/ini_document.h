#pragma once

// An INI file's text held in memory, read and changed by the rules every configuration file of
// the panel follows:
//  - a section line holds the section name in square brackets; a key line is key "=" value;
//    a line whose first non-blank character is ";" is a comment; other lines are ignored;
//  - section and key names match without regard to ASCII case; blanks (spaces and tabs) around
//    names and values are ignored;
//  - when a section name or a key occurs more than once, the first occurrence counts;
//  - bytes are kept as they are (no decoding: the language file is Windows-1250), and a change
//    rewrites only the line it concerns, every other line staying byte for byte as it was.
//
// The class knows nothing of files; IniFile reads and stores it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vokrin_mem_u {

class IniDocument {
public:
    IniDocument() = default;

    // Splits `text` into lines. Any bytes are accepted; LF and CR LF end a line.
    explicit IniDocument(std::string_view text);

    // The value of `key` in `section` without its surrounding blanks, or nullopt when the
    // section or key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Typed reads. Each returns `def` when the key is missing.
    //  ReadString:  the value as written; an empty value is returned as empty.
    //  ReadInteger: the value as a decimal integer with an optional sign that fits 32 bits;
    //               anything else (hexadecimal, trailing text, an empty value) gives `def`.
    //  ReadBool:    true when the value's first character is "1", false for any other
    //               non-empty value, `def` when the value is empty.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    bool SectionExists(std::string_view section) const;

    // Sets `key` in `section`, creating the section (at the end) and the key (after the last
    // non-blank line of the section, comments included) when they are missing. The key line is
    // written "key=value", keeping the spelling of an existing key. Line breaks and NUL bytes in
    // `value` would make or break lines, so each of them is replaced by a blank.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    // The text with every change applied. New lines use the line end of the file's first line
    // (CR LF when the file had none).
    std::string Text() const;

    // Parses a value by the integer rule above.
    static std::optional<std::int32_t> ParseInteger(std::string_view value);

private:
    struct Line {
        std::string text;  // without the line end
        std::string end;   // "\r\n", "\n", or empty for a last line without one
    };
    enum class Kind { Other, Section, Key };
    struct Parsed {
        Kind kind = Kind::Other;
        std::string_view name;   // section name or key name, trimmed
        std::string_view value;  // key value, trimmed
    };

    static Parsed Parse(std::string_view text);
    // Index of the first key line for `key` in a section named `section`, or -1.
    std::ptrdiff_t FindKey(std::string_view section, std::string_view key) const;
    std::string_view Content(std::size_t index) const;
    const std::string& NewLineEnd() const;
    // Rebuilds index_ from lines_; every change of lines_ calls it.
    void Reindex();

    std::vector<Line> lines_;
    // Lower-case section name -> lower-case key -> line of its first occurrence. A panel's
    // construction looks up hundreds of cells in one layout file, so lookups must not scan it.
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> index_;
};

}  // namespace vokrin_mem_u
