// The Debian package: built from this build with CPack, checked by lintian (no error), unpacked
// into a root of the test's own (dpkg-deb -x) and its programs run from there.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_support.h"
#include "vokrin_version.h"

namespace vokrin_test {
namespace {

using std::chrono::seconds;

// Each stage works on what the one before left behind, so the steps that yield the package and its
// unpacked tree use ASSERT. The checks between and after them use EXPECT, so one run can report
// several defects.
TEST(Package, BuildsPassesLintianAndItsProgramsRunUnpacked) {
    TempDir dir;
    const ProcessResult cpack =
        RunProcess({paths::kCpackCommand, "-G", "DEB", "--config",
                    std::string(paths::kBuildDirectory) + "/CPackConfig.cmake", "-B", dir / "out"},
                   {}, seconds(300));
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    // CPack chooses the file name, so the package is found by its extension. The output directory
    // lies in a fresh temporary one, which keeps packages of earlier builds out.
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        if (entry.path().extension() == ".deb") {
            deb = entry.path().string();
        }
    }
    ASSERT_FALSE(deb.empty()) << cpack.out;
    // Version and architecture are both part of the expected name, so a package built for anything
    // but amd64 fails here.
    EXPECT_TRUE(deb.ends_with("/vokrin_" VOKRIN_VERSION "_amd64.deb")) << deb;

    // Errors and warnings both fail; the informational tags are left.
    const ProcessResult lintian =
        RunProcess({"/usr/bin/lintian", "--fail-on", "error,warning", deb}, {}, seconds(300));
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out << lintian.err;

    // Extraction with -x runs no maintainer scripts and registers nothing with dpkg, so the test
    // needs no root rights and leaves the system's packages alone.
    const std::string root = dir / "root";
    const ProcessResult unpack =
        RunProcess({"/usr/bin/dpkg-deb", "-x", deb, root}, {}, seconds(60));
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    const std::string bin = root + "/usr/bin/";
    // The whole output of --version is compared, final newline included, while --help need only
    // contain the usage line.
    for (const char* program : {"vokrin", "vokrin-plant", "vokrin-journal"}) {
        SCOPED_TRACE(program);
        const ProcessResult version = RunProcess({bin + program, "--version"}, {}, seconds(20));
        EXPECT_EQ(version.out, std::string(program) + " " VOKRIN_VERSION "\n") << version.err;
        const ProcessResult help = RunProcess({bin + program, "--help"}, {}, seconds(20));
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_NE(help.out.find("usage: " + std::string(program)), std::string::npos);
    }
    // The example plant comes from the unpacked tree too, so an example left out of the package
    // fails here.
    const ProcessResult check = RunProcess(
        {bin + "vokrin", "--check", root + "/usr/share/vokrin/examples/plant"}, {}, seconds(60));
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/usr/lib/" + paths::kMultiarch +
                                                 "/vokrin/libvokrin-modbus.so"));

    // The two events lie 1797429219 - 1797429159 = 60 seconds apart, which the report must show as
    // 0:01:00 on the line of the hide.
    WriteFile(
        dir / "events.jsons",
        "{\"t\": 1797429159, \"type\": \"unhide\"}\n{\"t\": 1797429219, \"type\": \"hide\"}\n");
    ProcessOptions utc;
    utc.environment["TZ"] = "UTC";
    const ProcessResult report =
        RunProcess({bin + "vokrin-journal", dir / "events.jsons"}, utc, seconds(20));
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.out.find("0:01:00  hide"), std::string::npos) << report.out;
}

}  // namespace
}  // namespace vokrin_test
