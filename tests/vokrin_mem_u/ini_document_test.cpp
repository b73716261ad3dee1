/*
 * Checks how INI text is read and edited in memory, without touching a file. An IniDocument is
 * built from the whole text; the Read functions look up a section and key and return the caller's
 * default when nothing usable is found, and the Write functions change the text that Text()
 * returns. The reading tests share one fixture, so a line added there must not disturb the keys
 * the others look up. The writing tests compare the complete text, which also catches changes to
 * lines that should have stayed as they were.
 */
#include "vokrin_mem_u/ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vokrin_mem_u {
namespace {

// One file with every reading rule in it: comments, blanks around names and values, case,
// a repeated section, integers and booleans of every shape.
const char* const kFixture =
    "; a comment line\r\n"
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
    "[  Padded  ]\r\n"
    "K=v\r\n";

// An empty expected string differs from nullopt: "Empty=" is present and reads as "", not as the
// default.
struct StringCase {
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: the default comes back
};

// Section and key names match without regard to case, and blanks around them are dropped.
// [General] and [general] act as one section in which the first occurrence of a key wins: Name
// comes from the first, while Dup, missing there, is found in the second.
TEST(IniDocument, ReadsStringsByTheReadingRules) {
    const IniDocument ini(kFixture);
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
        {"General", "", std::nullopt},
        {"General", "Cz", "\x8e\xe1\x9ak\xf9"},
        {"General", "Dup", "from the second section"},
        {"Other", "Name", "other"},
        {"Padded", "K", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected.value_or("<default>"));
    }
}

// The default of -99 appears nowhere in the fixture, so getting it back means the value was
// refused. Over is one above the largest 32-bit integer and must give the default, not wrap round
// to a negative number.
TEST(IniDocument, ReadsDecimalIntegersOnly) {
    const IniDocument ini(kFixture);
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

// Only a leading "1" means true. "1x" is therefore true, while 42, "true" and "yes" are false.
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
        // Each key is read with both defaults. With false alone, a stored false such as B0=0 could
        // not be told from a missing key.
        EXPECT_EQ(ini.ReadBool("General", c.key, false), c.expected.value_or(false));
        EXPECT_EQ(ini.ReadBool("General", c.key, true), c.expected.value_or(true));
    }
}

TEST(IniDocument, SurvivesGarbage) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes; as a C string the text would end at its first byte. The
    // first heading has a NUL within its name and the last has no closing bracket, so neither
    // opens a section General and the final k=v is not found there.
    const std::string garbage = "\0\xff[Gen\0eral]\n=\n[\n]]]\r\r\n\x1b[31mk=v\n[General\nk=v"s;
    const IniDocument ini(garbage);
    EXPECT_EQ(ini.ReadString("General", "k", "d"), "d");
    EXPECT_FALSE(ini.SectionExists("General"));
    EXPECT_EQ(IniDocument(garbage).Text(), garbage);
}

// One WriteString call, with the complete text before and after it.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(IniDocument, WriteChangesOnlyItsOwnLine) {
    // A new key goes after the section's last line that is not blank, and a new section goes to
    // the end after a blank line. Added lines take the line end already in use, or CR LF in an
    // empty text. Each CR or LF in a value becomes a blank, so "a\r\n[B]" is stored as "a  [B]"
    // and cannot open a section. A last line "x=1\r" without a line end is closed with CR LF,
    // because after a lone LF its own CR would count as part of the line end.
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
    // The names differ in case from those in the text, and the value must still land in the
    // existing Status line.
    ini.WriteInteger("general", "STATUS", -7);
    ini.WriteString("General", "StatusText", "Error Initialization");
    // A second document is parsed from the text, so the check covers what would be stored and not
    // the state of the object that wrote it.
    const IniDocument reread(ini.Text());
    EXPECT_EQ(reread.ReadInteger("General", "Status", 0), -7);
    EXPECT_EQ(reread.ReadString("General", "StatusText", ""), "Error Initialization");
}

}  // namespace
}  // namespace vokrin_mem_u
