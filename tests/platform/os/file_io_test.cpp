// The file operations of the OS layer on the paths a station may hold: FIFOs and devices that
// must never block or be written, links that must stay links, last lines without their line
// end, files too large to read.

#include "platform/os/file_io.h"
#include "platform/os/sequential_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using vokrin_test::ReadFile;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

TEST(AppendLine, ALineAlwaysStartsOnALineOfItsOwn) {
    const struct {
        const char* name;
        // An empty string means the file exists with no bytes in it, so a missing file needs a
        // marker of its own.
        std::string before;  // nullopt-like: "<none>" for no file
        std::string after;
    } cases[] = {
        {"no file yet", "<none>", "rec\r\n"},
        {"an empty file", "", "rec\r\n"},
        {"a last line with its line end", "a\r\n", "a\r\nrec\r\n"},
        {"a last line ending in a bare LF", "a\n", "a\nrec\r\n"},
        {"a last line cut short", "{\"t\": 1, \"ty", "{\"t\": 1, \"ty\r\nrec\r\n"},
        {"a last line ending in a bare CR", "a\r", "a\r\r\nrec\r\n"},
    };
    // Each case gets a fresh directory, so no journal carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "journal";
        if (c.before != "<none>") {
            WriteFile(path, c.before);
        }
        std::string error;
        ASSERT_TRUE(AppendLine(path, "rec\r\n", &error)) << error;
        // The comparison is byte for byte. Only a last LF counts as a line end: "a\n" gets the
        // record straight after it, while "a\r" gets a full "\r\n" first and becomes
        // "a\r\r\nrec\r\n".
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

// The entries of `dir` with their types.
std::map<std::string, fs::file_type> Entries(const TempDir& dir) {
    // Directory iteration has no fixed order; the map sorts by name, so two listings can be
    // compared with ==.
    std::map<std::string, fs::file_type> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // symlink_status reports a link as a link, where status would report the type of what it
        // points to.
        entries[entry.path().filename().string()] = entry.symlink_status().type();
    }
    return entries;
}

TEST(FileIo, PathsThatAreNotRegularFilesAreRefusedWithoutBlockingOrWriting) {
    TempDir dir;
    fs::create_directory(dir / "directory");
    std::vector<std::string> paths = {dir / "directory"};
    for (const std::string& device : vokrin_test::DevicePaths(dir)) {
        paths.push_back(device);
    }
    // Taken after all the paths exist and before the first call on them, so any later difference
    // comes from the calls under test.
    const auto entries = Entries(dir);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string error;
        // Nothing here sets a time limit: a call that blocked on a FIFO would hang the case
        // instead of failing it.
        EXPECT_FALSE(AppendLine(path, "x\r\n", &error));
        EXPECT_EQ(error, "not a regular file");
        EXPECT_FALSE(WriteNewFile(path, "x", &error));
        EXPECT_EQ(error, "not a regular file");
        // Only the refusal is checked here, not the text: error still holds the message of the
        // call before.
        EXPECT_FALSE(ReplaceWholeFile(path, "x", &error));
        FileReadError readError;
        EXPECT_FALSE(ReadRegularFile(path, kMaxReadBytes, &readError));
        EXPECT_EQ(readError.kind, FileReadError::Kind::NotRegularFile);
        EXPECT_EQ(readError.text, "not a regular file");
        // A new object for each path, so no state of an earlier Open can decide this one.
        SequentialFile file;
        EXPECT_FALSE(file.Open(path, &error));
        EXPECT_EQ(error, "not a regular file");
    }
    // Nothing was made beside them (no file for a device name, no temporary file), and each is
    // still what it was.
    EXPECT_EQ(Entries(dir), entries);
    // Entries lists only the top level, so a file left inside the directory would show up only
    // here.
    EXPECT_TRUE(fs::is_empty(dir / "directory"));
}

TEST(ReadRegularFile, SaysWhyItReadNothing) {
    TempDir dir;
    WriteFile(dir / "ten", "0123456789");
    WriteFile(dir / "unreadable", "x");
    // The result tells whether the file could really be made unreadable; where it could not, the
    // last check below is left out.
    const bool unreadable = vokrin_test::MakeUnreadable(dir / "unreadable");
    const struct {
        std::string path;
        // The limit is inclusive: the ten bytes of "ten" are read with a limit of 10 and refused
        // with 9.
        std::size_t limit;
        // nullopt stands for a failed read, which is not the same as reading an empty file.
        std::optional<std::string> content;
        FileReadError::Kind kind;
        std::string text;
    } cases[] = {
        {dir / "ten", 10, "0123456789", {}, ""},
        {dir / "ten", 9, std::nullopt, FileReadError::Kind::TooLarge,
         "too large (10 bytes; the limit is 9 bytes)"},
        {dir / "missing", 10, std::nullopt, FileReadError::Kind::Missing, "file not found"},
        {dir / "ten/below-a-file", 10, std::nullopt, FileReadError::Kind::Missing,
         "file not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        FileReadError error;
        EXPECT_EQ(ReadRegularFile(c.path, c.limit, &error), c.content);
        if (!c.content) {
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.text, c.text);
        }
    }
    if (unreadable) {
        FileReadError error;
        EXPECT_FALSE(ReadRegularFile(dir / "unreadable", 10, &error));
        EXPECT_EQ(error.kind, FileReadError::Kind::Unreadable);
    }
}

// Renaming a new file onto the link's own path would replace the link, so the contents have to go
// to where the link leads.
TEST(ReplaceWholeFile, ALinkStaysALinkAndItsTargetGetsTheContents) {
    if (!vokrin_test::SymbolicLinksWork()) {
        GTEST_SKIP() << "no symbolic links to test with: Wine's CreateSymbolicLinkW makes none "
                        "(yet reports success) and MinGW's std::filesystem::create_symlink is not "
                        "implemented; stations keep the status file without one";
    }
    const struct {
        const char* name;
        std::function<void(const TempDir&)> arrange;  // makes dir/link
        std::string target;                           // relative to dir
    } cases[] = {
        {"relative link into another directory",
         [](const TempDir& d) {
             WriteFile(d / "shared/status.ini", "old");
             // A relative target is resolved from the directory that holds the link, not from the
             // working directory.
             fs::create_symlink("shared/status.ini", d / "link");
         },
         "shared/status.ini"},
        {"absolute link",
         [](const TempDir& d) {
             WriteFile(d / "shared/status.ini", "old");
             fs::create_symlink(d / "shared/status.ini", d / "link");
         },
         "shared/status.ini"},
        {"a chain of links",
         [](const TempDir& d) {
             WriteFile(d / "shared/status.ini", "old");
             // The middle link lies in shared, so "status.ini" means shared/status.ini. Following
             // the chain from dir for both steps would end at dir/status.ini, which is the wrong
             // file.
             fs::create_symlink("status.ini", d / "shared/middle");
             fs::create_symlink("shared/middle", d / "link");
         },
         "shared/status.ini"},
        {"a dangling link creates its target",
         [](const TempDir& d) {
             // Only the directory is made: the link's target does not exist until the replacement
             // creates it.
             fs::create_directories(d / "shared");
             fs::create_symlink("shared/new.ini", d / "link");
         },
         "shared/new.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.arrange(dir);
        std::string error;
        ASSERT_TRUE(ReplaceWholeFile(dir / "link", "new", &error)) << error;
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        // Read by the target's own path, so new contents that landed anywhere else would not pass.
        EXPECT_EQ(ReadFile(dir / c.target), "new");
        // No temporary file is left beside the link or the target.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos)
                << entry.path();
        }
    }
}

}  // namespace
}  // namespace platform
