// Whether start-up finds the plant's files: FileExists must name the same file that the file
// functions open, also for names with letters outside ASCII (Windows-1250 bytes on a station).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/file_io.h"
#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

TEST(FileExists, FindsRegularFilesByTheNameTheFileFunctionsUse) {
    vokrin_test::TempDir dir;
    // "\x9a" is "š" in Windows-1250 and in Windows-1252: a character of its own in the code
    // page, where a byte taken for a character would be U+009A.
    const std::string czech = dir /
                              "\x9a"
                              "afr\xe1n.ini";
    std::string error;
    ASSERT_TRUE(platform::WriteNewFile(czech, "[General]\r\n", &error)) << error;
    ASSERT_TRUE(platform::WriteNewFile(dir / "plain.ini", "", &error)) << error;
    std::filesystem::create_directory(platform::NativePath(dir / "\x9a"
                                                                 "dir"));
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {czech, true},
        {dir / "plain.ini", true},
        {dir / "\x9a"
               "dir",
         false},  // a directory is no file to read
        {dir / "missing.ini", false},
        {dir / "\x9a"
               "missing.ini",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.exists);
    }
    EXPECT_TRUE(std::filesystem::is_directory(platform::NativePath(dir / "\x9a"
                                                                         "dir")));
}

}  // namespace
}  // namespace vokrin_mem_u
