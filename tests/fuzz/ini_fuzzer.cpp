// libFuzzer target for IniDocument.
//
// An input is
//     document [0x1F section [0x1F key [0x1F value]]]
// so that a plain INI file is an input of its own (the seeds are such files). A missing section
// and key are those of the document's first key line inside a section ("General" and "Key" when
// it has none); a missing value is "1". The value runs to the end of the input.
//
// Every read is checked against a model of the rules in ini_document.h, built here from the raw
// text; every write is checked for what it must do (the value reads back, also after a re-parse)
// and for what it must not do (change any other line or any other key). A failed check aborts,
// which libFuzzer records as a crash.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ini/ini_document.h"

namespace {

using vokrin_ini::IniDocument;

constexpr char kSeparator = '\x1F';
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Key pairs of the document whose values a write must leave alone; bounded to keep each run
// linear in the document's size.
constexpr std::size_t kMaxWatchedKeys = 16;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ini_fuzzer: property failed: %s\n", what);
        std::abort();
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool SameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A line of raw text: LF or CR LF end it; a last line may have no end.
struct RawLine {
    std::string_view text;
    std::string_view end;
};

std::vector<RawLine> SplitLines(std::string_view s) {
    std::vector<RawLine> lines;
    while (!s.empty()) {
        const std::size_t newline = s.find('\n');
        if (newline == std::string_view::npos) {
            lines.push_back({s, {}});
            break;
        }
        const std::size_t bodyLength =
            (newline > 0 && s[newline - 1] == '\r') ? newline - 1 : newline;
        lines.push_back({s.substr(0, bodyLength), s.substr(bodyLength, newline + 1 - bodyLength)});
        s.remove_prefix(newline + 1);
    }
    return lines;
}

// What a line is by the rules in ini_document.h.
struct Meaning {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Meaning MeaningOf(std::string_view text, bool firstLine) {
    if (firstLine && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        text.remove_prefix(kUtf8Bom.size());
    }
    const std::string_view line = TrimBlanks(text);
    Meaning meaning;
    if (line.empty() || line.front() == ';') {
        return meaning;
    }
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close != std::string_view::npos) {
            meaning.kind = Meaning::Kind::Section;
            meaning.name = TrimBlanks(line.substr(1, close - 1));
        }
        return meaning;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)).empty()) {
        return meaning;
    }
    meaning.kind = Meaning::Kind::Key;
    meaning.name = TrimBlanks(line.substr(0, equals));
    meaning.value = TrimBlanks(line.substr(equals + 1));
    return meaning;
}

// The model: the document's lines and what each of them is.
class Model {
public:
    explicit Model(std::string_view text) : lines_(SplitLines(text)) {
        meanings_.reserve(lines_.size());
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            meanings_.push_back(MeaningOf(lines_[i].text, i == 0));
        }
    }

    const std::vector<RawLine>& lines() const { return lines_; }

    // The first key line named `key` in the first section named `section`; later sections of
    // that name are not read.
    std::optional<std::string_view> Value(std::string_view section, std::string_view key) const {
        bool inSection = false;
        for (const Meaning& m : meanings_) {
            if (m.kind == Meaning::Kind::Section) {
                if (inSection) {
                    break;
                }
                inSection = SameNameAscii(m.name, section);
            } else if (m.kind == Meaning::Kind::Key && inSection && SameNameAscii(m.name, key)) {
                return m.value;
            }
        }
        return std::nullopt;
    }

    bool SectionExists(std::string_view section) const {
        for (const Meaning& m : meanings_) {
            if (m.kind == Meaning::Kind::Section && SameNameAscii(m.name, section)) {
                return true;
            }
        }
        return false;
    }

    // (section, key) of the first key lines that lie inside a section, at most `limit`.
    std::vector<std::pair<std::string_view, std::string_view>> KeysInSections(
        std::size_t limit) const {
        std::vector<std::pair<std::string_view, std::string_view>> keys;
        std::optional<std::string_view> section;
        for (const Meaning& m : meanings_) {
            if (keys.size() >= limit) {
                break;
            }
            if (m.kind == Meaning::Kind::Section) {
                section = m.name;
            } else if (m.kind == Meaning::Kind::Key && section) {
                keys.emplace_back(*section, m.name);
            }
        }
        return keys;
    }

private:
    std::vector<RawLine> lines_;
    std::vector<Meaning> meanings_;
};

// The integer rule: an optional sign, then one or more decimal digits, within 32 bits.
std::optional<std::int32_t> ReferenceInteger(std::string_view value) {
    std::size_t digits = 0;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        digits = 1;
    }
    if (digits == value.size()) {
        return std::nullopt;
    }
    for (std::size_t i = digits; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return std::nullopt;
        }
    }
    const std::string text(value);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || end != text.c_str() + text.size() ||
        parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(parsed);
}

// A section or key name that WriteString can write so that it reads back as itself.
bool IsWritableName(std::string_view name) {
    if (name.empty() || IsBlank(name.front()) || IsBlank(name.back())) {
        return false;
    }
    return name.find_first_of(std::string_view("[]=;\r\n\0", 7)) == std::string_view::npos;
}

// What Value must give after WriteString(..., value).
std::string StoredValue(std::string_view value) {
    std::string clean(value);
    for (char& c : clean) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return std::string(TrimBlanks(clean));
}

// Every read of `doc` for (section, key) agrees with the model.
void CheckReads(const IniDocument& doc, const Model& model, std::string_view section,
                std::string_view key) {
    const std::optional<std::string> value = doc.Value(section, key);
    const std::optional<std::string_view> expected = model.Value(section, key);
    Check(value.has_value() == expected.has_value(), "Value finds a key the model does not");
    if (!value) {
        Check(doc.ReadString(section, key, "\x01missing") == "\x01missing",
              "ReadString of a missing key is not the default");
        Check(doc.ReadInteger(section, key, -424242) == -424242,
              "ReadInteger of a missing key is not the default");
        Check(doc.ReadBool(section, key, true) && !doc.ReadBool(section, key, false),
              "ReadBool of a missing key is not the default");
    } else {
        Check(*value == *expected, "Value differs from the model");
        Check(doc.ReadString(section, key, "\x01missing") == *value,
              "ReadString differs from Value");
        const std::optional<std::int32_t> integer = ReferenceInteger(*value);
        Check(IniDocument::ParseInteger(*value) == integer, "ParseInteger differs from strtoll");
        Check(doc.ReadInteger(section, key, -424242) == integer.value_or(-424242),
              "ReadInteger differs from the integer rule");
        const bool byRule = !value->empty() && value->front() == '1';
        Check(doc.ReadBool(section, key, true) == (value->empty() || byRule),
              "ReadBool(true) differs from the boolean rule");
        Check(doc.ReadBool(section, key, false) == byRule,
              "ReadBool(false) differs from the boolean rule");
    }
    Check(doc.SectionExists(section) == model.SectionExists(section),
          "SectionExists differs from the model");
}

bool SameLine(const RawLine& before, const RawLine& after) {
    // Only a last line can lack a line end, and a write may give it one.
    return before.text == after.text && (before.end == after.end || before.end.empty());
}

// After a write to a key that existed, one line at most differs; after one that added the key,
// every line of `before` is found in `after` in order, with one to three new lines (the key
// line, and for a new section its header and a blank line before it).
void CheckOtherLinesKept(const std::vector<RawLine>& before, const std::vector<RawLine>& after,
                         bool keyExisted) {
    if (keyExisted) {
        Check(after.size() == before.size(), "rewriting a key changed the number of lines");
        std::size_t differing = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i].text != after[i].text || before[i].end != after[i].end) {
                ++differing;
            }
        }
        Check(differing <= 1, "rewriting a key changed another line");
        return;
    }
    Check(after.size() >= before.size() + 1 && after.size() <= before.size() + 3,
          "adding a key added an unexpected number of lines");
    std::size_t j = 0;
    for (const RawLine& line : before) {
        while (j < after.size() && !SameLine(line, after[j])) {
            ++j;
        }
        Check(j < after.size(), "adding a key changed or lost a line of the document");
        ++j;
    }
}

struct Fields {
    std::string_view document;
    std::optional<std::string_view> section;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
};

Fields SplitInput(std::string_view input) {
    Fields fields;
    std::optional<std::string_view>* names[] = {&fields.section, &fields.key};
    std::size_t cut = input.find(kSeparator);
    fields.document = input.substr(0, cut);
    for (auto* field : names) {
        if (cut == std::string_view::npos) {
            return fields;
        }
        input.remove_prefix(cut + 1);
        cut = input.find(kSeparator);
        *field = input.substr(0, cut);
    }
    if (cut != std::string_view::npos) {
        fields.value = input.substr(cut + 1);
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Fields fields = SplitInput(input);

    const IniDocument doc(fields.document);
    Check(doc.Text() == fields.document, "Text() of an unchanged document differs from its input");
    const IniDocument owned{std::string(fields.document)};
    Check(owned.Text() == fields.document, "Text() of a document given its text differs from it");
    const Model model(fields.document);
    const auto watched = model.KeysInSections(kMaxWatchedKeys);

    std::string_view section = "General";
    std::string_view key = "Key";
    if (!watched.empty()) {
        section = watched.front().first;
        key = watched.front().second;
    }
    section = fields.section.value_or(section);
    key = fields.key.value_or(key);
    const std::string_view value = fields.value.value_or("1");

    CheckReads(doc, model, section, key);
    CheckReads(owned, model, section, key);
    for (const auto& [s, k] : watched) {
        CheckReads(doc, model, s, k);
    }
    Check(IniDocument::ParseInteger(value) == ReferenceInteger(value),
          "ParseInteger differs from strtoll");

    const bool writable = IsWritableName(section) && IsWritableName(key);
    const bool keyExisted = doc.Value(section, key).has_value();

    IniDocument changed = doc;
    changed.WriteString(section, key, value);
    const std::string text = changed.Text();
    const IniDocument reparsed(text);
    Check(reparsed.Text() == text, "Text() of a re-parsed document differs from its input");
    if (writable) {
        const std::string stored = StoredValue(value);
        Check(changed.Value(section, key) == stored, "a written value does not read back");
        Check(reparsed.Value(section, key) == stored,
              "a written value does not read back after a re-parse");
        Check(changed.SectionExists(section), "a written section does not exist");
        const Model after(text);
        CheckOtherLinesKept(model.lines(), after.lines(), keyExisted);
        for (const auto& [s, k] : watched) {
            if (SameNameAscii(s, section) && SameNameAscii(k, key)) {
                continue;
            }
            Check(reparsed.Value(s, k) == doc.Value(s, k), "a write changed another key");
        }
        CheckReads(reparsed, after, section, key);
    }

    if (writable) {
        // Four bytes of the value, when it has them, reach every 32-bit integer.
        std::int32_t number = static_cast<std::int32_t>(value.size());
        if (value.size() >= sizeof number) {
            std::memcpy(&number, value.data(), sizeof number);
        }
        IniDocument numbered = doc;
        numbered.WriteInteger(section, key, number);
        Check(numbered.ReadInteger(section, key, number ^ 1) == number,
              "a written integer does not read back");
        Check(IniDocument(numbered.Text()).ReadInteger(section, key, number ^ 1) == number,
              "a written integer does not read back after a re-parse");
    }
    return 0;
}
