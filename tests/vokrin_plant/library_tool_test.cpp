// `vokrin-plant --library`: the commissioning commands run as a program through a plant
// library, the Modbus link against a controller that is not ours; the arguments they refuse,
// which load no library, in the test's process.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "modbus_controller.h"
#include "plant_tool_fixture.h"
#include "test_paths.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

// Gives each test a controller of its own and an ini file that leads the library to it. The tool
// runs as a separate process, so the tests see its work only through its output, its exit code and
// the controller's registers.
class LibraryTool : public ::testing::Test {
protected:
    // The controller has to be up before the file is written, because the file names the port it
    // listens on. A fatal failure here makes GoogleTest skip the test's body.
    void SetUp() override {
        controller_ = std::make_unique<ModbusController>();
        ASSERT_TRUE(controller_->Started());
        WriteFile(dir_ / "modbus.ini",
                  "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(controller_->port()) +
                      "\nScanPeriod=50\nTimeout=200\n");
    }
    // The path reaches the child through its environment, so a test may rewrite the file and still
    // use these options.
    ProcessOptions Options() const {
        ProcessOptions options;
        options.environment["VOKRIN_MODBUS_INI"] = dir_ / "modbus.ini";
        return options;
    }
    // Puts the library option in front of the command; tests that need another library or none
    // build their arguments themselves.
    ProcessResult Tool(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"--library", paths::kModbusLibrary};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(ToolArgv(all), Options(), 60s);
    }

    TempDir dir_;
    std::unique_ptr<ModbusController> controller_;
};

TEST_F(LibraryTool, GetSetAndPollReachTheController) {
    ProcessResult r = Tool({"set", "G_Operation", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Looked up at the controller, after the tool has ended: the value must have gone out before
    // the exit.
    EXPECT_EQ(controller_->Get("holding", 3), 3);
    r = Tool({"set", "AI_20", "-5"});  // mapped by default to an input register: read-only
    EXPECT_EQ(r.exitCode, 1);

    // A negative value shows that the sign survives the 16-bit register: -1234 travels as 65536 -
    // 1234 = 64302 and must be printed as -1234 again.
    ASSERT_TRUE(controller_->Set("input", 3, -1234));
    r = Tool({"get", "AI_03"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-1234\n");
    // This run is a new process, so the 3 written above has to come back from the controller.
    r = Tool({"get", "G_Operation"});
    EXPECT_EQ(r.out, "3\n");

    ChildProcess poll(ToolArgv({"--library", paths::kModbusLibrary, "poll", "DI_004", "AI_03",
                                "--count", "3", "--period", "20"}),
                      Options());
    // The input may change only once both starting values are out. Changed sooner, DI_004 could
    // start at 1, and the expected line "DI_004 0" would never come.
    ASSERT_TRUE(WaitUntil([&] { return SplitLines(poll.OutputSoFar()).size() >= 2; }, 10s))
        << poll.OutputSoFar();
    ASSERT_TRUE(controller_->Set("discrete", 4, 1));
    r = poll.Wait(10s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The unchanged AI_03 is not printed again: the third line is the change of DI_004 alone.
    EXPECT_EQ(SplitLines(r.out), (std::vector<std::string>{"DI_004 0", "AI_03 -1234", "DI_004 1"}));
}

// The tool keeps no heartbeat, so it never speaks to the controller's watchdog: not even the
// orderly end's 0, which a controller would take as "the panel ended in order".
TEST_F(LibraryTool, NeverWritesTheHeartbeatRegister) {
    // Replaces the file from SetUp at the same path, before the first run, so that the library is
    // set up with a heartbeat while the tool runs.
    WriteFile(dir_ / "modbus.ini",
              "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(controller_->port()) +
                  "\nScanPeriod=50\nTimeout=200\nHeartbeat=holding:100\n"
                  "HeartbeatPeriod=20\n");
    ASSERT_TRUE(controller_->Set("holding", 100, 7));  // a panel's count
    // Counted after the test's own Set, so that only what the tool's runs add can make a
    // difference.
    const std::size_t before = controller_->HoldingWrites(100).size();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"get", "G_Operation"}, {"set", "M_Silo", "0"}, {"poll", "DI_004", "--count", "1"}}) {
        const ProcessResult r = Tool(args);
        EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(args) << r.err;
    }
    // The count catches what the value alone would miss, such as a write of the same 7.
    EXPECT_EQ(controller_->HoldingWrites(100).size(), before)
        << ::testing::PrintToString(controller_->HoldingWrites(100));
    EXPECT_EQ(controller_->Get("holding", 100), 7);
}

// Exit code 2 marks arguments that are refused; a command that is well formed but fails ends with
// 1, as the failure tests below expect.
TEST_F(LibraryTool, UsageErrorsExitTwoAndSendNothing) {
    // The values lie outside their types: 256 is one more than a byte holds, and 40000 is above
    // 32767, the largest signed 16-bit number. The empty row gives a library but no command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"show"},
        {"watch"},
        {"get"},
        {"get", "M_Bin", "M_Silo"},
        {"set", "M_Bin"},
        {"set", "M_Bin", "256"},
        {"set", "AI_03", "40000"},
        {"set", "M_Bin", "x"},
        {"poll"},
        {"poll", "M_Bin", "--count", "0"},
        {"poll", "M_Bin", "--period", "9"},
        {"poll", "M_Bin", "--period", "60001"},
        {"poll", "M_Bin", "--period"},
        {"poll", "M_Bin", "--every", "10"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> all = {"--library", paths::kModbusLibrary};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult r = RunInProcess(all);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(SplitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Stands apart from the table because the loop puts a complete library option before each row,
    // and here its path is what is lacking.
    const ProcessResult bare = RunInProcess({"--library"});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(controller_->Writes().empty());
}

struct FailureCase {
    const char* what;  // the case's name
    std::vector<std::string> args;
    std::string error;  // the start of the one line on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

// Takes only the parameter interface, since LibraryTool already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class LibraryToolFailure : public LibraryTool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryToolFailure, ExitsOneAndSaysWhy) {
    const FailureCase& c = GetParam();
    // Runs the case's arguments as they are instead of through Tool(), which would always name the
    // Modbus library, while one case needs a path that does not exist.
    const ProcessResult r = RunProcess(ToolArgv(c.args), Options(), 60s);
    EXPECT_EQ(r.exitCode, 1);
    // rfind from position 0 is a "starts with" test. What follows the prefix is left open, such as
    // the reason why a library cannot be loaded.
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    EXPECT_EQ(SplitLines(r.err).size(), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LibraryToolFailure,
    ::testing::Values(
        FailureCase{.what = "ALibraryThatIsNotThere",
                    .args = {"--library", "/nonexistent.so", "get", "M_Bin"},
                    .error = "vokrin-plant: PlantLibrary </nonexistent.so> cannot be loaded: "},
        FailureCase{.what = "ANameTheLinkHasNoAddressFor",
                    .args = {"--library", paths::kModbusLibrary, "get", "Mixer"},
                    .error = "vokrin-plant: the library knows no variable Mixer"},
        FailureCase{.what = "AWriteTheLinkRefuses",
                    .args = {"--library", paths::kModbusLibrary, "set", "DI_003", "1"},
                    .error = "vokrin-plant: the library did not write DI_003: it answered -3"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        // Becomes part of the test's name, so each `what` must be unique and free of blanks and
        // punctuation.
        return std::string(param.param.what);
    });

// The controller is started by SetUp and killed only then, so the ini file names a port where
// nobody answers any more.
TEST_F(LibraryTool, AValueIsNotLiveWithoutTheController) {
    controller_->Kill();
    const ProcessResult r = Tool({"get", "M_Bin"});
    EXPECT_EQ(r.exitCode, 1);
    // The expected text stops before the port, which is taken from the controller at run time.
    EXPECT_EQ(
        r.err.rfind("vokrin-plant: the plant link is not live: cannot connect to 127.0.0.1:", 0),
        0u)
        << r.err;
}

}  // namespace
}  // namespace vokrin_test
