/*
 * Pins down, byte for byte, how text is made fit for a terminal, a CSV cell and XML. Each test
 * runs a table of inputs through one function that appends to an empty string. The three treat the
 * same input differently: the stray byte 0xff is spelled out as \xff for the terminal, becomes
 * U+FFFD in CSV and is left out of XML.
 */
#include "vokrin_journal/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vokrin_journal {
namespace {

// A backslash is doubled, so a typed \n can't be mistaken for an escaped line feed. U+200A, U+2010
// and U+2061 lie just outside the escaped U+200B to U+200F and U+2060 and must pass unchanged.
TEST(DisplayText, LeavesNothingForATerminalToAct) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"silo 2 \xc5\xbelut\xc3\xbd", "silo 2 \xc5\xbelut\xc3\xbd"},
        {R"(say "hi" \ back\slash)", R"(say \"hi\" \\ back\\slash)"},
        {"a\nb\rc\td\be\ff", R"(a\nb\rc\td\be\ff)"},
        {"\x1b[2J\x07", R"(\u001b[2J\u0007)"},
        {std::string("\0\x7f", 2), R"(\u0000\u007f)"},
        {"\xc2\x9b"
         "31m \xc2\x85",
         R"(\u009b31m \u0085)"},
        {"abc\xe2\x80\xae"
         "cba \xe2\x81\xa6x\xe2\x80\xa8",
         R"(abc\u202ecba \u2066x\u2028)"},
        {"\xe2\x81\xa9 \xd8\x9c \xe2\x80\x8e \xe2\x80\x8f", R"(\u2069 \u061c \u200e \u200f)"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", R"(\u202a\u202b\u202c\u202d)"},
        {"a\xe2\x80\x8b"
         "b\xe2\x80\x8c"
         "c\xe2\x80\x8d"
         "d\xe2\x81\xa0"
         "e\xef\xbb\xbf",
         R"(a\u200bb\u200cc\u200dd\u2060e\ufeff)"},
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x81\xa1", "\xe2\x80\x8a\xe2\x80\x90\xe2\x81\xa1"},
        {"bad \xff\xc3 utf", R"(bad \xff\xc3 utf)"},
        {"\xef\xbf\xbd \xf0\x9f\x98\x80", "\xef\xbf\xbd \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        std::string shown;
        AppendTerminalText(shown, c.text);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(DisplayText, QuotesCsvFieldsAndDisarmsFormulas) {
    const struct {
        std::string text;
        const char* field;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a,b \"c\"\r\nd", "\"a,b \"\"c\"\"\r\nd\""},
        {"=HYPERLINK(\"x\")", R"csv("'=HYPERLINK(""x"")")csv"},
        {"+1", R"("'+1")"},
        {"-1", R"("'-1")"},
        {"@SUM(A1)", R"csv("'@SUM(A1)")csv"},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"a=1", R"("a=1")"},
        {std::string("\0\x1b[2J\b\f\x7f", 8), R"("\u0000\u001b[2J\u0008\u000c\u007f")"},
        {"\xc2\x85\xc2\x9b \xc2\xa0", "\"\\u0085\\u009b \xc2\xa0\""},
        {"a\xe2\x80\xae"
         "b\xe2\x80\x8b\xef\xbb\xbf \xc5\xbe",
         "\"a\\u202eb\\u200b\\ufeff \xc5\xbe\""},
        {"\x1b=1", R"("\u001b=1")"},
        {R"(\u001b \ ")", R"csv("\u001b \ """)csv"},
        {"bad \xff", "\"bad \xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        std::string field;
        AppendCsvText(field, c.text);
        EXPECT_EQ(field, c.field);
    }
}

// Tab, LF and CR become numeric references because an XML reader would turn them into spaces in an
// attribute. What XML can't hold is dropped without a substitute: the encoded surrogate and 0xff
// vanish, and the two spaces beside them remain.
TEST(DisplayText, WritesOnlyWhatXmlAllows) {
    const struct {
        std::string text;
        const char* xml;
    } cases[] = {
        {R"(<a href="x">&'</a>)", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
        {"t\tl\nr\r", "t&#9;l&#10;r&#13;"},
        {std::string("\0\x01\x1b\x1f!", 5), "!"},
        {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"\xed\xa0\x80 \xff \xc5\xbe", "  \xc5\xbe"},
    };
    for (const auto& c : cases) {
        std::string xml;
        AppendXmlText(xml, c.text);
        EXPECT_EQ(xml, c.xml);
    }
}

}  // namespace
}  // namespace vokrin_journal
