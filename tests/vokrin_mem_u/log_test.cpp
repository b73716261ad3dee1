/*
 * Checks the form of log lines and the counting of lines that were lost. LogWrite appends a line
 * made of the error count Chyba, the time of day and the message to the file that LogFileName
 * names; when that fails it raises Chyba, and the next line that succeeds shows the count. Both
 * are globals that outlast a test, so the LogWrite tests set them before writing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

using vokrin_test::ReadFile;
using vokrin_test::TempDir;

TEST(Cas, FormatsTheLocalTimeOfDay) {
    const struct {
        platform::LocalTimeOfDay time;
        const char* expected;
    } cases[] = {
        {{9, 5, 3, 42}, "09:05:03.042 - "},
        {{0, 0, 0, 0}, "00:00:00.000 - "},
        {{23, 59, 59, 999}, "23:59:59.999 - "},
        {{12, 30, 7, 5}, "12:30:07.005 - "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCas(c.time), c.expected);
    }
    // Cas() reads the clock, so only its shape can be checked; the fixed times above cover the
    // zero padding.
    EXPECT_TRUE(std::regex_match(Cas(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d - )")));
}

TEST(LogWrite, AppendsOneCrLfLineWithErrorCountAndTime) {
    TempDir dir;
    LogFileName = dir / "vokrin.log";
    Chyba = 0;
    LogWrite("initialization");
    LogWrite("");
    const std::string log = ReadFile(LogFileName);
    EXPECT_TRUE(
        std::regex_match(log, std::regex("0  \\d\\d:\\d\\d:\\d\\d\\.\\d{3} - initialization\r\n"
                                         "0  \\d\\d:\\d\\d:\\d\\d\\.\\d{3} - \r\n")))
        << log;
}

TEST(LogWrite, CountsLostLinesInTheNextLine) {
    TempDir dir;
    Chyba = 0;
    // The directory does not exist and LogWrite does not create it, so both lines are lost.
    LogFileName = dir / "no-such-dir/vokrin.log";
    LogWrite("lost one");
    LogWrite("lost two");
    EXPECT_EQ(Chyba.load(), 2);

    LogFileName = dir / "vokrin.log";
    LogWrite("after two failures");
    EXPECT_TRUE(std::regex_match(ReadFile(LogFileName),
                                 std::regex("2  [0-9:.]{12} - after two failures\r\n")));
}

TEST(LogWrite, RecreatesALogThatWasDeleted) {
    TempDir dir;
    Chyba = 0;
    LogFileName = dir / "vokrin.log";
    LogWrite("first");
    std::filesystem::remove(LogFileName);
    LogWrite("second");
    EXPECT_NE(ReadFile(LogFileName).find("- second\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(LogFileName).find("first"), std::string::npos);
    EXPECT_EQ(Chyba.load(), 0);
}

}  // namespace
}  // namespace vokrin_mem_u
