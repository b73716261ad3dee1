/*
 * Exercises IniFile against real files in a temporary directory that each test makes afresh.
 * Constructing an IniFile reads its path once; the Read calls answer from that copy, the Write
 * calls change it in memory, and UpdateFile puts the result on disk or returns false with an error
 * text. The read-problem handler and the key observer are set through free functions and outlast a
 * single IniFile, so the tests that install one replace it again before the locals it captures go
 * away.
 */
#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "test_support.h"

namespace vokrin_ini {
namespace {

using vokrin_test::ReadFile;
using vokrin_test::TempDir;
using vokrin_test::WaitingDevice;
using vokrin_test::WriteFile;

TEST(IniFile, UnreadablePathsReadAsEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-directory");
    const std::string device = WaitingDevice(dir);  // reading must not wait for a writer
    // The key stands ahead of 70 MiB of semicolons, so a reader that stopped at a size limit and
    // used what it had would return 1. The defaults below show that an oversized file is refused
    // as a whole.
    WriteFile(dir / "huge.ini", "[General]\r\nk=1\r\n" + std::string(70u << 20, ';'));
    for (const std::string& path :
         {dir / "missing.ini", dir / "a-directory", device, dir / "huge.ini"}) {
        SCOPED_TRACE(path);
        const IniFile ini(path);
        EXPECT_EQ(ini.ReadString("General", "k", "default"), "default");
        EXPECT_EQ(ini.ReadInteger("General", "k", 5), 5);
    }
}

TEST(IniFile, UpdateReplacesTheWholeFileAndKeepsItsPermissions) {
    // A read-only file, too: the rename replaces it.
    const unsigned modes[] = {vokrin_test::WritableFileMode(), 0444};
    for (const unsigned mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << mode);
        TempDir dir;
        const std::string path = dir / "status.ini";
        WriteFile(path, "[Init]\r\nTime=09:05:03\r\n");
        // The mode is set after the content is written, because mode 0444 could keep WriteFile
        // from opening the file.
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));

        IniFile ini(path);
        ini.WriteInteger("General", "Status", 2);
        ini.WriteString("General", "StatusText", "OK");
        std::string error;
        ASSERT_TRUE(ini.UpdateFile(&error)) << error;

        // The old section stays in front byte for byte, and the new one follows after a blank line
        // with its keys in the order they were written, each line ending in CRLF.
        EXPECT_EQ(ReadFile(path),
                  "[Init]\r\nTime=09:05:03\r\n\r\n[General]\r\nStatus=2\r\nStatusText=OK\r\n");
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions()), mode);
        // Only the file itself is left: no temporary file stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(IniFile, FailedUpdateReportsAndLeavesTheDiskAlone) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-directory");
    // The first path is taken by a directory, which a file cannot replace; the second has no
    // parent directory, and the check at the end shows that the update does not create one.
    const struct {
        std::string path;
    } cases[] = {{dir / "a-directory"}, {dir / "no-such-dir/status.ini"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        IniFile ini(c.path);
        ini.WriteString("General", "Status", "2");
        std::string error;
        EXPECT_FALSE(ini.UpdateFile(&error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a-directory"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a-directory"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir"));
}

TEST(IniFile, AFileThatCannotBeReadIsNeverReplaced) {
    // Something is there, but reading it failed: storing the few keys this use knows would
    // wipe everything else in it.
    TempDir dir;
    const std::string device = WaitingDevice(dir);
    const std::string huge = "[Init]\r\nTime=1\r\n" + std::string(65u << 20, ';');
    WriteFile(dir / "huge.ini", huge);
    for (const std::string& path : {device, dir / "huge.ini"}) {
        SCOPED_TRACE(path);
        IniFile ini(path);
        ini.WriteInteger("General", "Status", 2);
        std::string error;
        EXPECT_FALSE(ini.UpdateFile(&error));
        EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    }
    EXPECT_TRUE(vokrin_test::StillAWaitingDevice(device));
    EXPECT_EQ(ReadFile(dir / "huge.ini"), huge);
}

TEST(IniFile, ALeftoverTemporaryFileDoesNotBlockUpdates) {
    // A power cut left the temporary files of an earlier run with this very process id.
    TempDir dir;
    const std::string path = dir / "status.ini";
    // The stale names follow the pattern path.~PID-n for n from 0 to 4, so an update that picks
    // its temporary names this way finds the first five taken and still has to succeed.
    for (int n = 0; n < 5; ++n) {
        WriteFile(
            path + ".~" + std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(n),
            "stale");
    }
    IniFile ini(path);
    ini.WriteInteger("General", "Status", 1);
    std::string error;
    EXPECT_TRUE(ini.UpdateFile(&error)) << error;
    EXPECT_EQ(ReadFile(path), "[General]\r\nStatus=1\r\n");
}

TEST(IniFile, AReadProblemIsToldOncePerFileAndReason) {
    TempDir dir;
    const std::string path = dir / "status.ini";
    std::vector<std::string> told;
    // The handler captures told by reference, so the previous one is kept and put back before told
    // is destroyed.
    const auto previous =
        SetReadProblemHandler([&told](const std::string& file, const std::string& reason) {
            told.push_back(file + ": " + reason);
        });
    std::filesystem::create_directory(path);
    IniFile{path};
    IniFile{path};  // read again and again (a status read-back): told once
    std::filesystem::remove(path);
    WriteFile(path, "[General]\r\nStatus=1\r\n");
    EXPECT_EQ(IniFile(path).ReadInteger("General", "Status", 0), 1);  // reads: forgotten
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    IniFile{path};                 // the same problem after a good read is news again
    IniFile{dir / "missing.ini"};  // a missing file is no problem
    SetReadProblemHandler(previous);
    // The first directory read is told, the second is silent, the good read clears the memory of
    // it, and the third directory read is told again, which makes two equal entries.
    const std::string expected = path + ": not a regular file";
    EXPECT_EQ(told, (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(ReadProblemText("a.ini", "why"),
              "INI file <a.ini> cannot be read (why); its keys take their defaults");
}

TEST(IniFile, EveryUseSeesTheFileAsItIsNow) {
    TempDir dir;
    const std::string path = dir / "position.ini";
    WriteFile(path, "[Position]\r\nTop=5\r\n");
    // This object keeps the content read here, so the later rewrite to 6 leaves its answer at 5
    // while a newly built IniFile sees 6.
    const IniFile before(path);
    WriteFile(path, "[Position]\r\nTop=6\r\n");
    EXPECT_EQ(before.ReadInteger("Position", "Top", 100), 5);
    EXPECT_EQ(IniFile(path).ReadInteger("Position", "Top", 100), 6);
}

// The key observer sees every use of a key as what it is, found or not, on a missing file too;
// it is handed back when replaced, and an empty one observes nothing.
TEST(IniFile, TheKeyObserverSeesEveryUseOfAKey) {
    TempDir dir;
    const std::string path = dir / "a.ini";
    WriteFile(path, "[S]\r\nk=1\r\n");
    std::vector<std::string> seen;
    const auto observer = [&seen](const std::string& file, std::string_view section,
                                  std::string_view key, KeyUse use) {
        // The texts are indexed by the numeric value of KeyUse, so their order has to match the
        // enumerators' order.
        static const char* const kUses[] = {"lookup", "listing", "write"};
        seen.push_back(file + " [" + std::string(section) + "] " + std::string(key) + " " +
                       kUses[static_cast<int>(use)]);
    };
    EXPECT_FALSE(SetKeyObserver(observer));
    IniFile file(path);
    (void)file.ReadString("S", "k", "");
    (void)file.ReadInteger("S", "missing", 0);
    (void)file.ReadBool("T", "b", false);
    (void)file.KeyExists("S", "k");
    (void)file.KeyNames("S");
    (void)file.SectionExists("S");  // names no key
    file.WriteString("S", "w", "x");
    file.WriteInteger("U", "n", 2);
    (void)IniFile(dir / "missing.ini").ReadString("M", "m", "");
    EXPECT_TRUE(SetKeyObserver({}));
    (void)IniFile(path).ReadString("S", "k", "");
    // The listing entry has two spaces because KeyNames reports an empty key. SectionExists and
    // the read made after the observer was removed leave no entry.
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  path + " [S] k lookup", path + " [S] missing lookup", path + " [T] b lookup",
                  path + " [S] k lookup", path + " [S]  listing", path + " [S] w write",
                  path + " [U] n write", dir / "missing.ini" + " [M] m lookup"}));
}

}  // namespace
}  // namespace vokrin_ini
