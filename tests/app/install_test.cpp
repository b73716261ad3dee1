// `cmake --install` of this build into a directory of the test's own, as an engineer installs
// without root: the programs run from there, and the installed example plant passes the check.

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

TEST(Install, IntoAnyDirectoryTheProgramsRunAndTheExampleChecks) {
    TempDir dir;
    // A blank and a "%" (a unit's specifier) in the prefix: the unit must still name the
    // program.
    const std::string prefix = dir / "the prefix%";
    const ProcessResult install =
        RunProcess({paths::kCmakeCommand, "--install", paths::kBuildDirectory, "--prefix", prefix},
                   {}, std::chrono::seconds(120));
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    for (const char* program : {"vokrin", "vokrin-plant", "vokrin-journal"}) {
        SCOPED_TRACE(program);
        const ProcessResult version =
            RunProcess({prefix + "/bin/" + program, "--version"}, {}, std::chrono::seconds(20));
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, std::string(program) + " " VOKRIN_VERSION "\n");
        EXPECT_TRUE(std::filesystem::is_regular_file(
            prefix + "/share/bash-completion/completions/" + program));
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + paths::kInstallLibdir +
                                                 "/libvokrin-modbus.so"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/doc/vokrin/README.md"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/man/man5/vokrin.5.gz"));

    // The user unit starts the panel where this install put it, and systemd accepts it as
    // installed (its manual page found there too).
    const std::string unit = prefix + "/" + paths::kUserUnitDir + "/vokrin@.service";
    EXPECT_NE(ReadFile(unit).find("\nExecStart=\"" + dir.path() + "/the prefix%%/bin/vokrin\"\n"),
              std::string::npos)
        << ReadFile(unit);
    TempDir units;
    const std::string runtime = units / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ProcessOptions verify;
    verify.environment["MANPATH"] = prefix + "/share/man";
    verify.environment["XDG_RUNTIME_DIR"] = runtime;
    const ProcessResult verified = RunProcess(
        {"/usr/bin/systemd-analyze", "verify", "--user", unit}, verify, std::chrono::seconds(60));
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    // The example as installed: a copy of it, as the README has an engineer make one.
    const std::string plant = dir / "plant";
    std::filesystem::copy(prefix + "/share/vokrin/examples", dir.path(),
                          std::filesystem::copy_options::recursive);
    const ProcessResult check =
        RunProcess({prefix + "/bin/vokrin", "--check", plant}, {}, std::chrono::seconds(60));
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("0 faults, 0 warnings"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace vokrin_test
