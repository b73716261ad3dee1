#pragma once

// An INI file's text held in memory, read and changed by the rules every configuration file of
// the panel follows:
//  - a section line holds the section name in square brackets; a key line is key "=" value;
//    a line whose first non-blank character is ";" is a comment; other lines are ignored;
//  - section and key names match without regard to ASCII case; blanks (spaces and tabs) around
//    names and values are ignored;
//  - only the first section of a name is read: a later section of the same name, and every
//    key in it, is ignored, and a write goes into the first one. Key lines before the first
//    section line belong to no section and are ignored as well;
//  - when a key occurs more than once in a section, its first line counts;
//  - bytes are kept as they are (no decoding: the language file is Windows-1250), and a change
//    rewrites only the line it concerns, every other line staying byte for byte as it was.
//
// Memory and time: the text is held once, with an index of offsets into it. The index takes 12
// bytes for each section line; a section longer than 512 bytes also gets a table of its keys,
// 6 bytes for each of its key lines and about 50 bytes more, while the key lines of a shorter
// section are read at each lookup. As a section or key line takes at least 3 bytes with its
// line end, a document takes at most 5 times its text's size: only a text of nothing but very
// short section lines ("[]") comes near that, a text of very short key lines ("k=1") takes at
// most 3 times, and a layout file of cell sections about 1.1 times. Building the index reads
// the text twice (long sections three times) and takes next to no memory besides. Looking a
// key up reads at most 512 bytes of the text, whatever its size. A text must be shorter than
// 4 GiB (IniFile reads at most 64 MiB).
//
// A write rebuilds the text and its index, so it costs time in proportion to the whole file:
// writes are meant for small files (the status file, the position file).
//
// The class knows nothing of files; IniFile reads and stores it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokrin_ini {

// Whether `a` and `b` are the same section or key name: equal without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);

class IniDocument {
public:
    IniDocument() = default;

    // Splits `text` into lines. Any bytes are accepted; LF and CR LF end a line. A text of
    // 4 GiB or more throws std::length_error.
    explicit IniDocument(std::string_view text);
    // The same, taking the text over instead of copying it.
    explicit IniDocument(std::string&& text);
    // A C string would convert to either of the above; it is copied.
    explicit IniDocument(const char* text) : IniDocument(std::string_view(text)) {}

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
    // The names of the keys of the first section named `section`, as spelled, in the order of
    // the text; a name repeated there (only its first line counts) is listed once.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets `key` in `section`, creating the section (at the end) and the key (after the last
    // non-blank line of the section, comments included) when they are missing. The key line is
    // written "key=value", keeping the spelling of an existing key. Line breaks and NUL bytes in
    // `value` would make or break lines, so each of them is replaced by a blank. A change that
    // would make the text 4 GiB or longer throws std::length_error and changes nothing.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    // The text with every change applied. New lines use the line end of the file's first line
    // (CR LF when the file had none).
    std::string Text() const;

    // Parses a value by the integer rule above.
    static std::optional<std::int32_t> ParseInteger(std::string_view value);

private:
    // Offsets into text_; kNone marks an empty slot.
    using Offset = std::uint32_t;
    static constexpr Offset kNone = 0xFFFFFFFFu;

    // A slot of the section table: the first section of a name.
    struct Section {
        Offset header = kNone;  // where its section line starts; kNone for an empty slot
        std::uint32_t tag = 0;  // low half of its name's hash, compared before the name
    };
    // The keys of a first section too long to be read at a lookup: a hash table each of whose
    // slots holds the start of the first line of a key, or kNone. (Not named "slots", which
    // Qt's headers define as a macro.)
    struct KeyTable {
        Offset header = kNone;
        std::vector<Offset> lines;
    };

    // Builds the tables from text_; throws std::length_error when text_ is too long for an
    // Offset.
    void BuildIndex();
    // The slot of the first section named `name` (whose hash is `hash`), or of the empty slot
    // where it would go.
    std::size_t SectionSlot(std::string_view name, std::uint64_t hash) const;
    const Section* FindSection(std::string_view name) const;
    // The start of the first key line named `key` in `section`, or kNone.
    Offset FindKey(const Section& section, std::string_view key) const;
    // Whether the section line at `header`, or the key line at `line`, is named `name`. `name`
    // must be a name such lines can have: trimmed, and without "]" (a section) or "=" (a key).
    bool SectionNameIs(Offset header, std::string_view name) const;
    // Whether, from `at` on, the text holds blanks, `name` (without regard to ASCII case),
    // blanks and `terminator`.
    bool NameIs(std::size_t at, std::string_view name, char terminator) const;
    bool KeyNameIs(Offset line, std::string_view name) const;
    // The name of the key line at `line`, as spelled there.
    std::string_view KeyNameAt(Offset line) const;

    std::string text_;
    // Open-addressing hash tables with linear probing, at most two thirds full, each sized once
    // from the number of lines it may hold. sections_ holds the first section of each name;
    // keyTables_, in the order of the text, the keys of those too long to be read at a lookup.
    std::vector<Section> sections_;
    std::vector<KeyTable> keyTables_;
};

}  // namespace vokrin_ini
