/*
 * Checks what WriteStatus leaves in the status file and in the log. With StatusFileReady set, it
 * stores the code and text under [General] and logs the code as read back from the file; without
 * it, it only logs. The file names and the flag are globals, so the fixture redirects the names
 * and each test sets the flag itself before calling.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

using vokrin_test::Exists;
using vokrin_test::ReadFile;
using vokrin_test::SplitLines;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

// The messages of the log, without the error count and time prefix.
std::vector<std::string> LogMessages() {
    std::vector<std::string> messages;
    const std::regex prefix(R"(\d+  \d\d:\d\d:\d\d\.\d{3} - (.*))");
    for (const auto& line : SplitLines(ReadFile(LogFileName))) {
        std::smatch m;
        // A line of another form is kept and marked, so that it fails the comparison visibly and
        // does not drop out unnoticed.
        messages.push_back(std::regex_match(line, m, prefix) ? m[1].str() : "<malformed> " + line);
    }
    return messages;
}

class WriteStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last test expects the warning about an unreadable INI file in the log, so this comes
        // before any status is written.
        decisions_.HearIniReadProblems();
        LogFileName = dir_ / "vokrin.log";
        StatusFileName = dir_ / "status.ini";
    }
    TempDir dir_;
    Decisions decisions_{Decisions::Mode::Run};
};

TEST_F(WriteStatusTest, KeepsTheInitSectionAndUpdatesGeneral) {
    WriteFile(StatusFileName, "[Init]\r\nTime=09:05:03\r\n");
    StatusFileReady = true;
    WriteStatus(2, "OK");
    EXPECT_EQ(ReadFile(StatusFileName),
              "[Init]\r\nTime=09:05:03\r\n\r\n[General]\r\nStatus=2\r\nStatusText=OK\r\n");
    // An empty text must replace the earlier "OK", not leave it beside the new code.
    WriteStatus(3, "");
    EXPECT_EQ(ReadFile(StatusFileName),
              "[Init]\r\nTime=09:05:03\r\n\r\n[General]\r\nStatus=3\r\nStatusText=\r\n");
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"WriteStatus = 2", "WriteStatusText = OK",
                                                       "WriteStatus = 3", "WriteStatusText = "}));
}

TEST_F(WriteStatusTest, WithoutAUsableStatusFileOnlyLogs) {
    StatusFileReady = false;
    WriteStatus(2, "OK");
    EXPECT_FALSE(Exists(StatusFileName));
    // The log shows 0 and a fixed text, not the 2 and "OK" that were passed in.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"WriteStatus = 0",
                                                       "WriteStatusText = StatusFile not found"}));
}

TEST_F(WriteStatusTest, AStatusFileThatCannotBeStoredIsReportedAndTheCallerGoesOn) {
    // The status file's directory vanished while the panel runs, or the file became something
    // that cannot be replaced; the code read back may even match what was to be written.
    const struct {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        std::int32_t stat;
        // With nothing to read, the code reads back as 0. In the second case that equals the code
        // to be written, so comparing the two would not reveal the failure; the warning must
        // appear all the same.
        const char* readBack;
        bool unreadable;  // something is there that cannot be read: said once, not per attempt
    } cases[] = {
        {"directory gone", [](const std::string&) {}, 3, "0", false},
        {"directory gone, code 0 as read from nothing", [](const std::string&) {}, 0, "0", false},
        {"a directory in its place",
         [](const std::string& path) { std::filesystem::create_directories(path); }, 3, "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a log of its own, because LogMessages() returns the whole file and the
        // number of messages is checked.
        TempDir dir;
        LogFileName = dir / "vokrin.log";
        StatusFileName = dir / "gone/status.ini";
        // Runs once the name is set and before the write. The first two cases leave the directory
        // "gone" missing; the third creates a directory at the status file's own path.
        c.arrange(StatusFileName);
        StatusFileReady = true;
        WriteStatus(c.stat, "");
        auto messages = LogMessages();
        if (c.unreadable) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.front(), "WARNING: INI file <" + StatusFileName +
                                            "> cannot be read (not a regular file); its keys "
                                            "take their defaults");
            // With this message removed, the same three must remain in every case. A repeated
            // warning would make the count 4.
            messages.erase(messages.begin());
        }
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], std::string("WriteStatus = ") + c.readBack);
        EXPECT_EQ(messages[1], "WriteStatusText = ");
        // rfind from position 0 tests only the beginning, so the reason that follows may vary.
        EXPECT_EQ(
            messages[2].rfind("WARNING: status file <" + StatusFileName + "> not written: ", 0), 0u)
            << messages[2];
    }
}

}  // namespace
}  // namespace vokrin_mem_u
