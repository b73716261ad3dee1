/*
 * Checks with GoogleTest how IniDocument reads INI text and how a write alters it. The reading
 * tests run tables of lookups, mostly over one constant fixture, and recognise a missing key by
 * the default coming back, so string and integer defaults are chosen to differ from the stored
 * values. The writing tests either compare the whole of Text() with an expected document or read
 * the value back, also from a second document parsed from that text. The tests share nothing but
 * the constant fixture, so they can run in any order.
 */
#include "ini/ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vokrin_ini {
namespace {

// One file with every reading rule in it: comments, a key before any section, blanks around
// names and values, case, a repeated section, names that differ only in bytes that case folding
// must not merge, integers and booleans of every shape.
const char* const kFixture =
    "; a comment line\r\n"
    "Orphan=before any section\r\n"
    "[General]\r\n"
    "  StatusFilePath =  status.ini  \r\n"
    "Name=Value With Spaces Inside\r\n"
    "Empty=\r\n"
    "Num=42\r\n"
    "Neg=-17\r\n"
    "Plus=+5\r\n"
    "PlusMinus=+-5\r\n"
    "Hex=0x10\r\n"
    "Dollar=$10\r\n"
    "Trailing=12a\r\n"
    "Huge=99999999999\r\n"
    "Max=2147483647\r\n"
    "Min=-2147483648\r\n"
    "Over=2147483648\r\n"
    "Float=1.5\r\n"
    "Spaced = 7\r\n"
    "B1=1\r\n"
    "B1x=1x\r\n"
    "B0=0\r\n"
    "BTrue=true\r\n"
    "BYes=yes\r\n"
    "BEmpty=\r\n"
    "   ;Commented=1\r\n"
    "NoEqualsSign\r\n"
    "=NoKey\r\n"
    "Cz=\x8e\xe1\x9ak\xf9\r\n"
    "[general]\r\n"
    "Dup=from the second section\r\n"
    "Name=shadowed by the first section\r\n"
    "[Other]\r\n"
    "Name=other\r\n"
    "NAME=second line of the key\r\n"
    "[  Padded  ]\r\n"
    "K=v\r\n"
    "k[=bracket\r\n"
    "k{=brace\r\n"
    "[x@]\r\n"
    "K=at\r\n"
    "[x`]\r\n"
    "K=grave\r\n"
    "[\xc8]\r\n"
    "K=upper\r\n"
    "[\xe8]\r\n"
    "K=lower\r\n"
    "[OTHER]\r\n"
    "Name=repeated\r\n"
    "Extra=only in the repeat\r\n";

// An empty `expected` string and nullopt are different outcomes: "Empty=" is found and must give
// "", while a missing key must give the default.
struct StringCase {
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: the default comes back
};

TEST(IniDocument, ReadsStringsByTheReadingRules) {
    // A copied text and one taken over are read alike.
    const IniDocument documents[] = {IniDocument(kFixture), IniDocument(std::string(kFixture))};
    // Names in the file are trimmed, but the names asked for are compared as given, so "Num " and
    // "General " find nothing. An empty section name does not reach Orphan, which stands before
    // the first header. Case folding may touch letters only: '@' and '`' are 0x40 and 0x60, '['
    // and '{' are 0x5B and 0x7B, and 0xC8 and 0xE8 also lie 0x20 apart, just as 'A' and 'a' do. A
    // fold that merely set that bit would merge these pairs and return the wrong section's value.
    const StringCase cases[] = {
        {"General", "StatusFilePath", "status.ini"},
        {"GENERAL", "statusfilepath", "status.ini"},
        {"General", "Name", "Value With Spaces Inside"},
        {"General", "Empty", ""},
        {"General", "Missing", std::nullopt},
        {"Missing", "Name", std::nullopt},
        {"General", "Commented", std::nullopt},
        {"General", ";Commented", std::nullopt},
        {"General", "NoEqualsSign", std::nullopt},
        {"General ", "Num", std::nullopt},
        {"General", "Num ", std::nullopt},
        {"General", " Num", std::nullopt},
        {"General", "Num=42", std::nullopt},
        {"Padded]", "K", std::nullopt},
        {"General", "", std::nullopt},
        {"General", "Cz", "\x8e\xe1\x9ak\xf9"},
        {"General", "Orphan", std::nullopt},
        {"", "Orphan", std::nullopt},
        {"General", "Dup", std::nullopt},
        {"general", "Name", "Value With Spaces Inside"},
        {"Other", "Name", "other"},
        {"Other", "Extra", std::nullopt},
        {"Padded", "K", "v"},
        {"Padded", "k[", "bracket"},
        {"Padded", "K{", "brace"},
        {"X@", "k", "at"},
        {"X`", "k", "grave"},
        {"\xc8", "K", "upper"},
        {"\xe8", "K", "lower"},
    };
    for (const IniDocument& ini : documents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.section) + "/" + c.key);
            // The fixture holds no value "<default>", so getting it back can only mean that the
            // key was not found.
            EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"),
                      c.expected.value_or("<default>"));
        }
    }
}

TEST(IniDocument, SectionExistsByTheReadingRules) {
    const IniDocument ini(kFixture);
    // "x" must not match as a prefix of "x@", and the key line before the first header does not
    // make a section named "".
    const struct {
        const char* section;
        bool exists;
    } cases[] = {
        {"general", true}, {"Padded", true}, {"x@", true},       {"X`", true},
        {"\xe8", true},    {"x", false},     {"Missing", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(ini.SectionExists(c.section), c.exists);
    }
}

// The names of a section's keys as spelled, each once, in order; only the first section of a
// name counts, and comments and lines without "=" are no keys.
TEST(IniDocument, ListsTheKeysOfASection) {
    // "belt=X" repeats Belt in another case, so it adds no name and the first spelling stays.
    // "Mixer=" counts although its value is empty. Later belongs to a second section of the same
    // name and is left out.
    const IniDocument ini(
        "[KeyComponent]\r\nBelt=B\r\n; Dust=D\r\n  Skip = S\r\nbelt=X\r\nnot a key\r\n"
        "Mixer=\r\n[Other]\r\nA=1\r\n[keycomponent]\r\nLater=L\r\n");
    EXPECT_EQ(ini.KeyNames("KEYCOMPONENT"), (std::vector<std::string>{"Belt", "Skip", "Mixer"}));
    EXPECT_EQ(ini.KeyNames("Other"), std::vector<std::string>{"A"});
    EXPECT_TRUE(ini.KeyNames("Missing").empty());
}

// Thousands of sections and keys, so that lookups go through collisions and wrap around the
// index: short cell sections with every tenth one repeated (the repeat ignored), and long
// sections, which get key tables of their own, one of them with comments only.
TEST(IniDocument, FindsEveryKeyOfALargeFile) {
    constexpr int kCells = 5000;
    constexpr int kWords = 3000;
    // Gives each i below kCells its own name, since remainder and quotient together determine i:
    // 123 becomes "23-1" and 4999 becomes "99-49". The first unused name is cell(5000), "0-50",
    // which serves below as a section that must not exist.
    const auto cell = [](int i) { return std::to_string(i % 100) + "-" + std::to_string(i / 100); };
    const auto word = [](int i) { return "Word" + std::to_string(i); };
    std::string text = "; layout\r\n";
    for (int i = 0; i < kCells; ++i) {
        text += "[" + cell(i) + "]\r\nType=T" + std::to_string(i) +
                "\r\nX = " + std::to_string(i % 100) + "\r\n\r\n";
    }
    text += "[Dictionary]\r\n";
    // The comment and blank line after every hundredth word make the key lines unevenly spaced, so
    // a key's number cannot stand in for its line's position.
    for (int i = 0; i < kWords; ++i) {
        text += word(i) + " = text " + std::to_string(i) + "\r\n";
        if (i % 100 == 0) {
            text += "; next hundred\r\n\r\n";
        }
    }
    // WORD7 equals Word7 once case is ignored, so this later line must not replace "text 7".
    text += "WORD7=repeated key\r\n[Comments]\r\n";
    for (int i = 0; i < 100; ++i) {
        text += "; a comment with no key\r\n";
    }
    // Repeats 500 of the cells with another Type and a new key Z. If a repeat were merged into or
    // preferred over the first section, the cell checks below would see "repeat" or "1".
    for (int i = 0; i < kCells; i += 10) {
        text += "[" + cell(i) + "]\r\nType=repeat\r\nZ=1\r\n";
    }
    text += "[dictionary]\r\nExtra=from the repeat\r\n";
    IniDocument ini(std::move(text));

    int wrong = 0;
    // Reports at most five mismatches, so that one broken lookup rule does not print thousands of
    // messages. The first mismatch already fails the test, so `wrong` needs no check at the end.
    const auto expect = [&](bool right, const std::string& what) {
        if (!right && ++wrong <= 5) {
            ADD_FAILURE() << what;
        }
    };
    for (int i = 0; i < kCells; ++i) {
        // For i = 10 the cell is "10-0", which is also repeated: Type must be "T10", X must be 10,
        // and Z, present only in the repeat, must give the default. Y is in no section at all.
        expect(ini.ReadString(cell(i), "TYPE", "") == "T" + std::to_string(i) &&
                   ini.ReadInteger(cell(i), "x", -1) == i % 100 &&
                   ini.ReadString(cell(i), "Z", "-") == "-" &&
                   ini.ReadString(cell(i), "Y", "-") == "-",
               "cell " + cell(i));
    }
    for (int i = 0; i < kWords; ++i) {
        expect(ini.ReadString("DICTIONARY", word(i), "") == "text " + std::to_string(i), word(i));
    }
    EXPECT_EQ(ini.ReadString("dictionary", "word7", ""), "text 7");
    // Near misses for a large section: the first word past the end, a key found only in the
    // repeat, comment text, names with a stray blank, and a whole line passed as a key. "Comments"
    // has lines but no keys, so a lookup there must end without a match.
    const struct {
        const char* section;
        std::string key;
    } missing[] = {
        {"Dictionary", word(kWords)},   {"Dictionary", "Extra"},
        {"Dictionary", "next hundred"}, {"Dictionary", "Word1 "},
        {"Dictionary", " Word1"},       {"Dictionary", "Word1 = text 1"},
        {"Dictionary ", "Word1"},       {"Comments", "a comment with no key"},
    };
    for (const auto& m : missing) {
        EXPECT_EQ(ini.ReadString(m.section, m.key, "-"), "-") << m.section << "/" << m.key;
    }
    EXPECT_TRUE(ini.SectionExists("comments"));
    EXPECT_FALSE(ini.SectionExists(cell(kCells)));
    EXPECT_FALSE(ini.SectionExists("Type"));

    // Writes to a document that has already answered thousands of lookups, so whatever it keeps
    // for finding keys must follow the change. The first call rewrites an existing line and the
    // second adds one; the reads after them also cover a word and a cell that were not written.
    ini.WriteString("dictionary", "word9", "changed");
    ini.WriteString("Dictionary", word(kWords), "added");
    EXPECT_EQ(ini.ReadString("Dictionary", "Word9", ""), "changed");
    EXPECT_EQ(ini.ReadString("Dictionary", word(kWords), ""), "added");
    EXPECT_EQ(ini.ReadString("Dictionary", word(kWords - 1), ""),
              "text " + std::to_string(kWords - 1));
    EXPECT_EQ(ini.ReadString(cell(kCells - 1), "Type", ""), "T" + std::to_string(kCells - 1));
}

TEST(IniDocument, ReadsDecimalIntegersOnly) {
    const IniDocument ini(kFixture);
    // -99 is the default and no value in the fixture, so it marks a rejected number. A value must
    // be a number as a whole: "12a" does not give 12. Over is one above Max and must be rejected,
    // not wrapped or clamped. Min is written as a subtraction because 2147483648 does not fit a
    // 32-bit int literal.
    const struct {
        const char* key;
        std::int32_t expected;
    } cases[] = {
        {"Num", 42},        {"Neg", -17},        {"Plus", 5},
        {"Spaced", 7},      {"Max", 2147483647}, {"Min", -2147483647 - 1},
        {"PlusMinus", -99}, {"Hex", -99},        {"Dollar", -99},
        {"Trailing", -99},  {"Huge", -99},       {"Over", -99},
        {"Float", -99},     {"Empty", -99},      {"Missing", -99},
        {"Name", -99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("General", c.key, -99), c.expected);
    }
}

TEST(IniDocument, ReadsBooleansByTheirFirstCharacter) {
    const IniDocument ini(kFixture);
    const struct {
        const char* key;
        std::optional<bool> expected;  // nullopt: the default comes back
    } cases[] = {
        {"B1", true},     {"B1x", true},   {"Num", false},           {"B0", false},
        {"BTrue", false}, {"BYes", false}, {"BEmpty", std::nullopt}, {"Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // One default alone cannot tell a value read as false from a default of false. With both,
        // "42" gives false twice because it starts with '4', while the empty value follows the
        // default each time.
        EXPECT_EQ(ini.ReadBool("General", c.key, false), c.expected.value_or(false));
        EXPECT_EQ(ini.ReadBool("General", c.key, true), c.expected.value_or(true));
    }
}

TEST(IniDocument, SurvivesGarbage) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the embedded zeros. No line here is a section header: the
    // first begins with a zero byte instead of '[', and "[General" has no ']'. The last "k=v"
    // therefore belongs to no section.
    const std::string garbage = "\0\xff[Gen\0eral]\n=\n[\n]]]\r\r\n\x1b[31mk=v\n[General\nk=v"s;
    const IniDocument ini(garbage);
    EXPECT_EQ(ini.ReadString("General", "k", "d"), "d");
    EXPECT_FALSE(ini.SectionExists("General"));
    EXPECT_EQ(IniDocument(garbage).Text(), garbage);
}

// `before` and `after` are whole documents compared byte for byte, so line ends and blank lines
// count as well.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(IniDocument, WriteChangesOnlyItsOwnLine) {
    // A new key goes after the section's last line that is not blank, which keeps the blank
    // separator below it. A new section gets a blank line before it unless the document is empty
    // or already ends in one. A rewritten line loses its blanks: "  STATUS = 1 " becomes
    // "STATUS=3". In "x=1\r" the CR is text, so the line is ended with CR LF; a lone LF would turn
    // that CR into part of the line end. CR and LF in a value become one space each, so "a\r\n[B]"
    // is stored as "a  [B]" and opens no section.
    const WriteCase cases[] = {
        {"updates a key in place",
         "; kept\r\n[Init]\r\nTime=09:05:03\r\n\r\n[General]\r\nStatus=1\r\nStatusText=\r\n",
         "General", "Status", "2",
         "; kept\r\n[Init]\r\nTime=09:05:03\r\n\r\n[General]\r\nStatus=2\r\nStatusText=\r\n"},
        {"adds a key after the section's last line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z",
         "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"adds a key after a comment-only section", "[A]\r\n; note\r\n\r\n[B]\r\n", "A", "k", "v",
         "[A]\r\n; note\r\nk=v\r\n\r\n[B]\r\n"},
        {"adds a missing section at the end", "[Init]\r\nTime=1\r\n", "General", "Status", "2",
         "[Init]\r\nTime=1\r\n\r\n[General]\r\nStatus=2\r\n"},
        {"adds a missing section after a blank last line without another", "[A]\r\nx=1\r\n\r\n",
         "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"creates an empty file's first section", "", "General", "Status", "2",
         "[General]\r\nStatus=2\r\n"},
        {"keeps LF line ends", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"ends an unterminated last line", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"keeps the CR of an unterminated last line in its text", "[A]\nx=1\r", "A", "y", "2",
         "[A]\nx=1\r\r\ny=2\n"},
        {"keeps the spelling of a key found without regard to case",
         "[general]\r\n  STATUS = 1 \r\n", "General", "Status", "3", "[general]\r\nSTATUS=3\r\n"},
        {"updates the first of two sections of one name", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k",
         "9", "[A]\r\nk=9\r\n[a]\r\nk=2\r\n"},
        {"adds a key to the first of two sections of one name, not the one holding it",
         "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k", "9", "[A]\r\nx=1\r\nk=9\r\n[a]\r\nk=2\r\n"},
        {"updates the first line of a repeated key", "[A]\r\nk=1\r\nk=2\r\n", "a", "K", "9",
         "[A]\r\nk=9\r\nk=2\r\n"},
        {"adds a key at the end of the last section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n\r\n", "B", "z",
         "3", "[A]\r\nx=1\r\n[B]\r\ny=2\r\nz=3\r\n\r\n"},
        {"adds a section after a last line without a line end", "[A]\nx=1", "B", "y", "2",
         "[A]\nx=1\n\n[B]\ny=2\n"},
        {"adds a section after a last blank line without a blank line", "[A]\r\nx=1\r\n  ", "B",
         "y", "2", "[A]\r\nx=1\r\n  \r\n[B]\r\ny=2\r\n"},
        {"never lets a value make a new line", "[A]\r\n", "A", "x", "a\r\n[B]\0",
         "[A]\r\nx=a  [B]\r\n"},
        {"keeps Windows-1250 bytes of other lines",
         "[Dictionary]\r\nSiloOpen=Otev\xf8\xedt silo\r\n", "Dictionary", "Other", "x",
         "[Dictionary]\r\nSiloOpen=Otev\xf8\xedt silo\r\nOther=x\r\n"},
        {"keeps a byte-order mark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2",
         "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument ini(c.before);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ini.Text(), c.after);
    }
}

TEST(IniDocument, WrittenValueReadsBack) {
    IniDocument ini("[General]\r\nStatus=1\r\n");
    ini.WriteInteger("general", "STATUS", -7);
    ini.WriteString("General", "StatusText", "Error Initialization");
    // Parsing the text again shows that the values reached Text() and not just the object's own
    // state. Status tests a rewritten line, found despite the different case, and StatusText an
    // added one.
    const IniDocument reread(ini.Text());
    const IniDocument* const documents[] = {&ini, &reread};
    for (const IniDocument* doc : documents) {
        EXPECT_EQ(doc->ReadInteger("General", "Status", 0), -7);
        EXPECT_EQ(doc->ReadString("General", "StatusText", ""), "Error Initialization");
    }
}

}  // namespace
}  // namespace vokrin_ini
