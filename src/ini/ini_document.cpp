#include "ini/ini_document.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "text/ascii.h"

namespace vokrin_ini {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

using vokrin_text::IsBlank;
using vokrin_text::LowerAscii;
using vokrin_text::TrimBlanks;

// A hash that names equal without regard to ASCII case share. Setting bit 5 of every byte maps
// "A".."Z" onto "a".."z"; it also merges a few other pairs ("@" and "`", ...), which the
// comparison of names tells apart. The final mix spreads every byte into the high bits, which
// pick the slot.
std::uint64_t HashName(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c) | 0x20u;
        h *= 0x100000001B3u;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
}

// Slots for `entries` entries: at most two thirds full, and never full, so that every probe
// sequence meets an empty slot.
std::size_t TableSize(std::size_t entries) {
    return entries + entries / 2 + 1;
}

// A section whose lines, its section line included, take at most this many bytes is read line
// by line when one of its keys is looked up (a cell of a layout file takes a few hundred); a
// longer one gets a table of its keys. So a lookup reads at most this much text.
constexpr std::size_t kMaxReadSectionBytes = 512;

// The first slot to probe in a table of `size` slots, which is below 2^32.
std::size_t FirstSlot(std::uint64_t hash, std::size_t size) {
    return static_cast<std::size_t>(((hash >> 32) * size) >> 32);
}

std::size_t NextSlot(std::size_t slot, std::size_t size) {
    return slot + 1 == size ? 0 : slot + 1;
}

// Whether a looked-up name can be that of a section line or of a key line: names are trimmed,
// and end at the first "]" or "=" respectively.
bool CanBeName(std::string_view name, char terminator) {
    return (name.empty() || (!IsBlank(name.front()) && !IsBlank(name.back()))) &&
           name.find(terminator) == std::string_view::npos;
}

std::string WithoutLineBreaks(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return out;
}

// One line of a text, as offsets into it.
struct Line {
    std::size_t start = 0;
    std::size_t bodyEnd = 0;  // where the line end starts (the text's size for none)
    std::size_t next = 0;     // past the line end: where the next line starts
    bool hasEnd = false;
};

// The line starting at `start`, which is below the text's size. LF and CR LF end a line; any
// other CR stays in the line's text.
Line LineAt(std::string_view text, std::size_t start) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
        return {start, text.size(), text.size(), false};
    }
    const std::size_t bodyEnd =
        (newline > start && text[newline - 1] == '\r') ? newline - 1 : newline;
    return {start, bodyEnd, newline + 1, true};
}

// The last line of a text that is not empty.
Line LastLine(std::string_view text) {
    // Its start follows the last LF before the text's final byte (which may be its own LF).
    const std::size_t newline =
        text.size() < 2 ? std::string_view::npos : text.rfind('\n', text.size() - 2);
    return LineAt(text, newline == std::string_view::npos ? 0 : newline + 1);
}

std::string_view RawText(std::string_view text, const Line& line) {
    return text.substr(line.start, line.bodyEnd - line.start);
}

// The line's text as the reading rules see it: without its line end and, on the first line,
// without a byte-order mark.
std::string_view Content(std::string_view text, const Line& line) {
    std::string_view content = RawText(text, line);
    if (line.start == 0 && content.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        content.remove_prefix(kUtf8Bom.size());
    }
    return content;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section name or key name, trimmed
    std::string_view value;  // key value, trimmed
};

Parsed Parse(std::string_view content) {
    const std::string_view line = TrimBlanks(content);
    Parsed parsed;
    if (line.empty() || line.front() == ';') {
        return parsed;
    }
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = Kind::Section;
            parsed.name = TrimBlanks(line.substr(1, close - 1));
        }
        return parsed;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return parsed;
    }
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    if (key.empty()) {
        return parsed;
    }
    parsed.kind = Kind::Key;
    parsed.name = key;
    parsed.value = TrimBlanks(line.substr(equals + 1));
    return parsed;
}

// Where the line holding `from` ends: past its LF, or at the text's size. Most lines are short,
// and a plain loop finds their end sooner than a library call.
std::size_t NextLine(std::string_view text, std::size_t from) {
    const std::size_t nearEnd = std::min(text.size(), from + 32);
    for (const char* at = text.data() + from; from < nearEnd; ++from, ++at) {
        if (*at == '\n') {
            return from + 1;
        }
    }
    const std::size_t newline = text.find('\n', from);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

// What the line starting at `start` is, with Parse's result for its kind and name, found in one
// scan of the text: indexing reads every line twice, and a file may have millions of them. The
// CR of a CR LF line end needs no care here, as it is neither blank, "]" nor "=". Without
// `keys`, a key line is not looked into and reads as Kind::Other.
struct Scanned {
    Kind kind = Kind::Other;
    std::string_view name;
    std::size_t next = 0;  // where the next line starts
};

Scanned Scan(std::string_view text, std::size_t start, bool keys = true) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + start;
    if (start == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        at += kUtf8Bom.size();
    }
    while (at != end && IsBlank(*at)) {
        ++at;
    }
    Scanned scanned;
    const char* stop = at;  // how far the line has been read
    if (at != end && (*at == '[' || (keys && *at != ';' && *at != '='))) {
        const bool section = *at == '[';
        const char sought = section ? ']' : '=';
        const char* first = section ? at + 1 : at;
        while (stop != end && *stop != sought && *stop != '\n') {
            ++stop;
        }
        if (stop != end && *stop == sought) {
            const char* last = stop;
            while (first != last && IsBlank(*first)) {
                ++first;
            }
            while (last != first && IsBlank(last[-1])) {
                --last;
            }
            scanned.kind = section ? Kind::Section : Kind::Key;
            scanned.name = std::string_view(first, static_cast<std::size_t>(last - first));
        }
    }
    scanned.next = NextLine(text, static_cast<std::size_t>(stop - begin));
    return scanned;
}

// The line end given to a last line that had none. After a CR, a bare LF would join it into a
// CR LF line end and take the CR out of the line's text, so such a line gets CR LF.
std::string_view EndForLastLine(std::string_view rawText, std::string_view end) {
    return (!rawText.empty() && rawText.back() == '\r') ? kCrLf : end;
}

// The line end of new lines: that of the first line, CR LF when it has none.
std::string_view NewLineEnd(std::string_view text) {
    if (text.empty()) {
        return kCrLf;
    }
    const Line first = LineAt(text, 0);
    if (!first.hasEnd) {
        return kCrLf;
    }
    return text.substr(first.bodyEnd, first.next - first.bodyEnd);
}

}  // namespace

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

IniDocument::IniDocument(std::string_view text) : text_(text) {
    BuildIndex();
}

IniDocument::IniDocument(std::string&& text) : text_(std::move(text)) {
    BuildIndex();
}

void IniDocument::BuildIndex() {
    if (text_.size() >= kNone) {
        throw std::length_error("IniDocument: the text must be shorter than 4 GiB");
    }
    const std::string_view text = text_;

    // Counting first sizes the section table exactly, once.
    std::size_t sectionLines = 0;
    for (std::size_t start = 0; start < text.size();) {
        const Scanned line = Scan(text, start, false);
        sectionLines += line.kind == Kind::Section ? 1 : 0;
        start = line.next;
    }
    sections_ = std::vector<Section>(sectionLines == 0 ? 0 : TableSize(sectionLines));
    keyTables_ = std::vector<KeyTable>();

    // `open` is the start of the first section of its name being read, or kNone, and
    // `keyLines` the number of key lines read in it; its end shows whether it needs a key table.
    Offset open = kNone;
    std::size_t keyLines = 0;
    const auto closeSection = [&](std::size_t end) {
        if (open == kNone || end - open <= kMaxReadSectionBytes) {
            return;
        }
        KeyTable& table = keyTables_.emplace_back();
        table.header = open;
        table.lines.assign(TableSize(keyLines), kNone);
        for (std::size_t start = NextLine(text, open); start < end;) {
            const Scanned line = Scan(text, start);
            if (line.kind == Kind::Key) {
                std::size_t slot = FirstSlot(HashName(line.name), table.lines.size());
                while (table.lines[slot] != kNone && !KeyNameIs(table.lines[slot], line.name)) {
                    slot = NextSlot(slot, table.lines.size());
                }
                if (table.lines[slot] == kNone) {
                    table.lines[slot] = static_cast<Offset>(start);  // the first line counts
                }
            }
            start = line.next;
        }
    };
    for (std::size_t start = 0; start < text.size();) {
        const Scanned line = Scan(text, start);
        keyLines += line.kind == Kind::Key ? 1 : 0;
        if (line.kind == Kind::Section) {
            closeSection(start);
            open = kNone;
            keyLines = 0;
            const std::uint64_t hash = HashName(line.name);
            Section& slot = sections_[SectionSlot(line.name, hash)];
            if (slot.header == kNone) {
                slot.header = static_cast<Offset>(start);
                slot.tag = static_cast<std::uint32_t>(hash);
                open = slot.header;
            }
        }
        start = line.next;
    }
    closeSection(text.size());
    keyTables_.shrink_to_fit();
}

std::string_view IniDocument::KeyNameAt(Offset line) const {
    // A key line never is the first line, so it has no byte-order mark; its first "=" ends the
    // key.
    const std::string_view rest = std::string_view(text_).substr(line);
    return TrimBlanks(rest.substr(0, rest.find('=')));
}

bool IniDocument::NameIs(std::size_t at, std::string_view name, char terminator) const {
    // Blanks, the name, blanks, the terminator. `name` holds no terminator, and the line at
    // `at` does, so matching stops on that line at the latest.
    while (IsBlank(text_[at])) {
        ++at;
    }
    for (const char c : name) {
        if (LowerAscii(text_[at]) != LowerAscii(c)) {
            return false;
        }
        ++at;
    }
    while (IsBlank(text_[at])) {
        ++at;
    }
    return text_[at] == terminator;
}

bool IniDocument::SectionNameIs(Offset header, std::string_view name) const {
    std::size_t at = header;
    if (header == 0 && std::string_view(text_).substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        at = kUtf8Bom.size();
    }
    while (IsBlank(text_[at])) {
        ++at;
    }
    return NameIs(at + 1, name, ']');  // past the "["
}

bool IniDocument::KeyNameIs(Offset line, std::string_view name) const {
    return NameIs(line, name, '=');
}

std::size_t IniDocument::SectionSlot(std::string_view name, std::uint64_t hash) const {
    const auto tag = static_cast<std::uint32_t>(hash);
    std::size_t slot = FirstSlot(hash, sections_.size());
    while (sections_[slot].header != kNone &&
           (sections_[slot].tag != tag || !SectionNameIs(sections_[slot].header, name))) {
        slot = NextSlot(slot, sections_.size());
    }
    return slot;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    if (sections_.empty() || !CanBeName(name, ']')) {
        return nullptr;
    }
    const Section& slot = sections_[SectionSlot(name, HashName(name))];
    return slot.header == kNone ? nullptr : &slot;
}

IniDocument::Offset IniDocument::FindKey(const Section& section, std::string_view key) const {
    if (key.empty() || !CanBeName(key, '=')) {
        return kNone;
    }
    const std::string_view text = text_;
    const auto table =
        std::lower_bound(keyTables_.begin(), keyTables_.end(), section.header,
                         [](const KeyTable& t, Offset header) { return t.header < header; });
    if (table == keyTables_.end() || table->header != section.header) {
        for (std::size_t start = NextLine(text, section.header); start < text.size();) {
            const Scanned line = Scan(text, start);
            if (line.kind == Kind::Section) {
                break;
            }
            if (line.kind == Kind::Key && SameName(line.name, key)) {
                return static_cast<Offset>(start);
            }
            start = line.next;
        }
        return kNone;
    }
    const std::vector<Offset>& lines = table->lines;
    std::size_t slot = FirstSlot(HashName(key), lines.size());
    while (lines[slot] != kNone) {
        if (KeyNameIs(lines[slot], key)) {
            return lines[slot];
        }
        slot = NextSlot(slot, lines.size());
    }
    return kNone;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    const Section* found = FindSection(section);
    const Offset line = found != nullptr ? FindKey(*found, key) : kNone;
    if (line == kNone) {
        return std::nullopt;
    }
    return std::string(Parse(Content(text_, LineAt(text_, line))).value);
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    auto value = Value(section, key);
    return value ? std::move(*value) : std::string(def);
}

std::optional<std::int32_t> IniDocument::ParseInteger(std::string_view value) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
        if (!value.empty() && value.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t result = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, result, 10);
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

bool IniDocument::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const auto value = Value(section, key);
    if (!value || value->empty()) {
        return def;
    }
    return value->front() == '1';
}

bool IniDocument::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return names;
    }
    const std::string_view text = text_;
    for (std::size_t start = NextLine(text, found->header); start < text.size();) {
        const Scanned line = Scan(text, start);
        if (line.kind == Kind::Section) {
            break;
        }
        if (line.kind == Kind::Key &&
            std::none_of(names.begin(), names.end(),
                         [&](const std::string& name) { return SameName(name, line.name); })) {
            names.emplace_back(line.name);
        }
        start = line.next;
    }
    return names;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::string_view text = text_;
    const std::string cleanValue = WithoutLineBreaks(value);
    const Section* found = FindSection(section);
    const Offset keyLine = found != nullptr ? FindKey(*found, key) : kNone;
    std::string changed;
    if (keyLine != kNone) {
        const Line line = LineAt(text, keyLine);
        changed.append(text.substr(0, line.start));
        changed.append(KeyNameAt(keyLine));
        changed += '=';
        changed += cleanValue;
        changed.append(text.substr(line.bodyEnd));
    } else if (found != nullptr) {
        // The key goes after the last non-blank line of the section.
        const std::string_view end = NewLineEnd(text);
        Line after = LineAt(text, found->header);
        for (std::size_t start = after.next; start < text.size();) {
            const Line line = LineAt(text, start);
            const std::string_view content = Content(text, line);
            if (Parse(content).kind == Kind::Section) {
                break;
            }
            if (!TrimBlanks(content).empty()) {
                after = line;
            }
            start = line.next;
        }
        changed.append(text.substr(0, after.next));
        if (!after.hasEnd) {
            changed += EndForLastLine(RawText(text, after), end);
        }
        changed += WithoutLineBreaks(key);
        changed += '=';
        changed += cleanValue;
        changed += end;
        changed.append(text.substr(after.next));
    } else {
        const std::string_view end = NewLineEnd(text);
        changed = text_;
        if (!text.empty()) {
            const Line last = LastLine(text);
            if (!last.hasEnd) {
                changed += EndForLastLine(RawText(text, last), end);
            }
            if (!TrimBlanks(Content(text, last)).empty()) {
                changed += end;
            }
        }
        changed += '[';
        changed += WithoutLineBreaks(section);
        changed += ']';
        changed += end;
        changed += WithoutLineBreaks(key);
        changed += '=';
        changed += cleanValue;
        changed += end;
    }
    // Built aside first, so that a text too long for the index leaves this one as it was.
    *this = IniDocument(std::move(changed));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

std::string IniDocument::Text() const {
    return text_;
}

}  // namespace vokrin_ini
