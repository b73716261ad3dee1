// The vokrin-plant tool's commands against a bus of each test's own: what each prints and
// changes, and how it refuses. They run in the test's process, but where the writer's process is
// what the bus shows, or the program's own output is what fails.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plant_tool_fixture.h"
#include "platform/os/shared_memory.h"
#include "platform/plant/plant_bus.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_version.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;
using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;

// One `set` run and its expected effect. The argument text and the stored number are kept apart
// because they can differ in form: "+7" has to arrive on the bus as 7.
struct SetCase {
    const char* label;  // the case's name
    const char* name;
    const char* text;
    std::int32_t value;
};

// The case's name as the test's name shows its value.
void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.label;
}

// Empty because it only binds SetCase as the parameter type. Each case builds its bus in the test
// body, so no state passes from one case to the next.
class PlantToolSet : public ::testing::TestWithParam<SetCase> {};

// The bus names the writer: the tool's own process, so it runs as the real program.
TEST_P(PlantToolSet, IsSeenThroughTheBus) {
    const SetCase& c = GetParam();
    // Must come before the child is started: it sets VOKRIN_PLANT_BUS, which the child inherits
    // and which leads it to this test's bus.
    ScopedBus scoped;
    // The tool has exited by the time the test attaches. On Windows a segment ends with its last
    // holder, so without this one the written value would be gone before it could be read.
    BusHolder holder(scoped.name());
    ChildProcess tool(ToolArgv({"set", c.name, c.text}));
    const ProcessResult result = tool.Wait(60s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t ident = bus->Find(c.name);
    // Find answers 0 for a name the bus does not have, so the test stops here instead of reading
    // with an identifier that stands for no variable.
    ASSERT_NE(ident, 0);
    std::int32_t value = 0;
    ASSERT_EQ(bus->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, c.value);
    // The write is the newest in the ring, made by the tool.
    BusWrite last;
    // NextSequence is the number the next write will get, so the newest write is one below it:
    // with 8 as the next, write 7 is read. This holds because nothing else writes to this bus
    // after the tool has ended.
    ASSERT_EQ(bus->ReadWrite(bus->NextSequence() - 1, &last), RingRead::Ok);
    EXPECT_EQ(last.identifier, ident);
    EXPECT_EQ(last.value, c.value);
    // This is why the test starts a child: run in the test's process, the tool would leave the
    // test's own process identifier here, and the check could not tell the two writers apart.
    EXPECT_EQ(last.processId, static_cast<std::int32_t>(tool.pid()));
}

// The rows take both ends of each range, 0 and 255 for a byte, -32768 and 32767 for 16 bits.
// Values outside them, such as 256 and -32769, are among the usage errors below. The labels become
// part of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, PlantToolSet,
    ::testing::Values(
        SetCase{.label = "Component", .name = "M_Component", .text = "2", .value = 2},
        SetCase{.label = "ByteAtItsTop", .name = "M_Bin", .text = "255", .value = 255},
        SetCase{.label = "ByteAtItsBottom", .name = "M_Bin", .text = "0", .value = 0},
        SetCase{.label = "PlusSign", .name = "M_Valve", .text = "+7", .value = 7},
        SetCase{.label = "Negative16Bit", .name = "AI_Scale1", .text = "-1234", .value = -1234},
        SetCase{.label = "16BitAtItsTop", .name = "AI_Scale1", .text = "32767", .value = 32767},
        SetCase{
            .label = "16BitAtItsBottom", .name = "AI_Scale2", .text = "-32768", .value = -32768}),
    [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.label); });

// The values are written through PlantBus and read back through the tool, so a fault in `set`
// cannot hide one in `get`. A variable that exists but was never written prints 0 and succeeds; an
// unknown name is a failure, which a later test covers.
TEST(PlantTool, GetPrintsWhatTheBusHolds) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const struct {
        const char* name;
        std::optional<std::int32_t> value;  // none: created, never written
        const char* printed;
    } cases[] = {
        {"M_Component", 3, "3\n"},
        {"M_Bin", 255, "255\n"},
        {"M_Untouched", std::nullopt, "0\n"},
        {"AI_Scale1", -32768, "-32768\n"},
        {"AI_Scale2", 32767, "32767\n"},
    };
    // All variables are created and written before the first `get`, so each run has to pick its
    // own among five; a tool that printed the only or the newest variable would not pass.
    for (const auto& c : cases) {
        const std::int32_t ident = bus->FindOrCreate(c.name);
        ASSERT_NE(ident, 0);
        // Tests whether a value is present, not whether it is non-zero. Only M_Untouched has none,
        // so it is created but gets no write.
        if (c.value) {
            ASSERT_EQ(bus->Write(ident, *c.value), BusStatus::Ok);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = RunInProcess({"get", c.name});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.printed);
        EXPECT_EQ(result.err, "");
    }
}

TEST(PlantTool, ShowListsEveryVariableInIdentifierOrder) {
    ScopedBus scoped;
    {
        // Runs before the test attaches, since AttachBus would create the bus. With no bus there,
        // `show` must succeed and print nothing.
        const ProcessResult result = RunInProcess({"show"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    // Identifiers follow the order of creation, starting at 1. The names are chosen so that
    // sorting by name would give another order: AI_B would come before M_A.
    ASSERT_EQ(bus->Write(bus->FindOrCreate("M_A"), 3), BusStatus::Ok);
    ASSERT_EQ(bus->Write(bus->FindOrCreate("AI_B"), -5), BusStatus::Ok);
    ASSERT_NE(bus->FindOrCreate("M_C"), 0);
    // A second write to the first variable: the list must show its latest value, 255 and not 3,
    // and M_A must keep its place although it was written last.
    ASSERT_EQ(bus->Write(bus->Find("M_A"), 255), BusStatus::Ok);

    const ProcessResult result = RunInProcess({"show"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1 M_A 255\n2 AI_B -5\n3 M_C 0\n");
    EXPECT_EQ(result.err, "");
}

TEST(PlantTool, KeyHoldsAndReleasesKeysOfTheSimulatedKeyboard) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    // Collects the held codes by asking for each one from 0 up to kKeyCount - 1. The result is
    // therefore in ascending order whatever order the command line used, and a key held by mistake
    // shows up as an extra entry.
    const auto held = [&bus] {
        std::vector<int> codes;
        for (int code = 0; code < PlantBus::kKeyCount; ++code) {
            if (bus->KeyHeld(code)) {
                codes.push_back(code);
            }
        }
        return codes;
    };

    // One command takes several codes, here out of order and with both ends of the range, 0 and
    // 255. The codes just outside, -1 and 256, are refused in the usage errors below.
    ProcessResult result = RunInProcess({"key", "down", "17", "162", "0", "255"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{0, 17, 162, 255}));
    // Releases two of the four keys; 162 and 255 must stay held, so `up` may touch only the codes
    // it is given.
    result = RunInProcess({"key", "up", "17", "0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{162, 255}));
    result = RunInProcess({"key", "up", "17"});  // releasing a released key is no error
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{162, 255}));
    EXPECT_EQ(result.out + result.err, "");
}

TEST(PlantTool, ResetRemovesTheSegmentEvenAForeignOne) {
    if (!SegmentIsAFile()) {
        GTEST_SKIP() << "a Windows bus has no name to remove: it ends with its last holder, and "
                        "'reset' fails while one holds it (BusLifetime checks that)";
    }
    ScopedBus scoped;
    // The tool has let go of the bus when this returns, yet the segment must still exist. The
    // removal checked next is then the work of `reset`, not of the last holder leaving.
    ASSERT_EQ(RunInProcess({"set", "M_Bin", "4"}).exitCode, 0);
    ASSERT_TRUE(SegmentExists(scoped.name()));

    ProcessResult result = RunInProcess({"reset"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(SegmentExists(scoped.name()));
    result = RunInProcess({"reset"});  // nothing left to remove
    EXPECT_EQ(result.exitCode, 0) << result.err;

    // A refused segment is what `reset` is there for: afterwards the bus works again.
    {
        bool created = false;
        std::string error;
        // Makes a segment under the bus's name that holds no bus. The enclosing block drops the
        // mapping before the tool runs, so what the tool meets is a leftover that nobody holds.
        auto foreign = platform::SharedMemory::CreateOrOpen(scoped.name(), 4096, &created, &error);
        ASSERT_NE(foreign, nullptr) << error;
        std::memset(foreign->data(), 0x5a, foreign->size());
    }
    // Shows that the segment really is refused. Without this step the `set` after the `reset`
    // could succeed for a reason that has nothing to do with `reset`.
    ASSERT_EQ(RunInProcess({"set", "M_Bin", "4"}).exitCode, 1);
    result = RunInProcess({"reset"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(SegmentExists(scoped.name()));
    result = RunInProcess({"set", "M_Bin", "4"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = RunInProcess({"get", "M_Bin"});
    EXPECT_EQ(result.out, "4\n");
}

TEST(PlantTool, VersionAndHelp) {
    const ProcessResult version = RunInProcess({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The expected text is joined from adjacent literals at compile time, so VOKRIN_VERSION has to
    // be a string literal macro.
    EXPECT_EQ(version.out, "vokrin-plant " VOKRIN_VERSION "\n");
    const ProcessResult help = RunInProcess({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("usage: vokrin-plant ")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(RunInProcess({"--version", "extra"}).exitCode, 2);
}

TEST(PlantTool, UsageErrorsExitTwoWithOneLineAndTouchNothing) {
    // A name of 48 characters, which both `set` and `get` must refuse as a usage error, before any
    // lookup of the variable.
    const std::string name48(48, 'N');
    // Some rows begin with valid arguments and fail on a later one, such as `key up 17 256`. They
    // require the whole command line to be checked before anything is applied. Others pair a good
    // option with a bad one, or give `--manual` without `--automatic`.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"SET", "M_Bin", "1"},
        {"set"},
        {"set", "M_Bin"},
        {"set", "M_Bin", "1", "2"},
        {"set", "M_Bin", "x"},
        {"set", "M_Bin", ""},
        {"set", "M_Bin", "1.5"},
        {"set", "M_Bin", "0x10"},
        {"set", "M_Bin", " 1"},
        {"set", "M_Bin", "1 "},
        {"set", "M_Bin", "--1"},
        {"set", "M_Bin", "99999999999999999999"},
        {"set", "M_Bin", "256"},
        {"set", "M_Bin", "-1"},
        {"set", "AI_01", "40000"},
        {"set", "AI_01", "-32769"},
        {"set", name48, "1"},
        {"set", "", "1"},
        {"set", "M Bin", "1"},
        {"get"},
        {"get", name48},
        {"get", "M_Bin", "AI_01"},
        {"show", "all"},
        {"key"},
        {"key", "down"},
        {"key", "press", "17"},
        {"key", "down", "256"},
        {"key", "down", "-1"},
        {"key", "down", "17", "x"},
        {"key", "up", "17", "256"},
        {"watch", "--count"},
        {"watch", "--count", "0"},
        {"watch", "--count", "-3"},
        {"watch", "--count", "x"},
        {"watch", "--timeout", "-1"},
        {"watch", "--timeout", "1e3"},
        {"watch", "--timeout", "."},
        {"watch", "--timeout", ""},
        {"watch", "--count", "1", "--follow"},
        {"watch", "5"},
        {"simulate"},
        {"simulate", "--timeout", "5", paths::kDemoPlant},
        {"simulate", paths::kDemoPlant, "--timeout"},
        {"simulate", paths::kDemoPlant, "--timeout", "x"},
        {"simulate", paths::kDemoPlant, "--cycle", "5"},
        {"simulate", paths::kDemoPlant, "--manual", "5"},
        {"simulate", paths::kDemoPlant, "--timeout", "9", "--automatic", "5"},
        {"simulate", paths::kDemoPlant, "--manual", "5", "--automatic"},
        {"simulate", paths::kDemoPlant, "--manual", "0", "--automatic", "5"},
        {"simulate", paths::kDemoPlant, "--manual", "5", "--automatic", "0.0"},
        {"simulate", paths::kDemoPlant, "--manual", "5", "--automatic", "-1"},
        {"simulate", paths::kDemoPlant, "--manual", "1e2", "--automatic", "5"},
        {"serve", "--timeout", "1", "--timeout", "2"},
        {"serve", "--modbus", "0"},
        {"reset", "now"},
        {"--library", "/nonexistent.so", "poll", "M_Bin", "--period", "9"},
    };
    // Each command line runs twice on a bus name of its own, first with no bus there and then with
    // one. The first run catches a tool that creates the bus before it checks its arguments, the
    // second one that writes too early.
    for (const auto& args : cases) {
        SCOPED_TRACE(Shown(args));
        ScopedBus scoped;
        // Without a bus: none is created (on Windows one would be gone with the tool anyway).
        ProcessResult result = RunInProcess(args);
        EXPECT_EQ(result.exitCode, 2);
        ExpectOneErrorLine(result);
        EXPECT_FALSE(SegmentExists(scoped.name()));

        // With a bus: not a byte of it changes.
        BusHolder holder(scoped.name());
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            // The values set here differ from those the refused commands carry: had `set M_Bin 1
            // 2` written its 1, the 5 would be gone and the bytes would differ.
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("AI_01"), -7), BusStatus::Ok);
            // Key 17 is held so that a premature release shows: if `key up 17 256` let go of 17
            // before it refused 256, the comparison below would fail.
            bus->SetKey(17, true);
        }
        // Taken after the setup, as the setup itself changes the segment. Comparing the bytes also
        // catches changes that reading the variables back would miss, such as a write of the value
        // already there.
        const std::string before = SegmentBytes(scoped.name());
        result = RunInProcess(args);
        EXPECT_EQ(result.exitCode, 2);
        ExpectOneErrorLine(result);
        // Compares inside EXPECT_TRUE because EXPECT_EQ would print both byte strings on a
        // mismatch.
        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the bus was modified";
    }
}

TEST(PlantTool, FailuresExitOneWithOneLineAndLeaveTheSegmentAlone) {
    // Bus is a sound bus that holds M_Bin, FullTable the same with no room for another variable,
    // Foreign a segment whose bytes are not a bus, and OpenToOthers a sound bus whose segment
    // other users may access.
    enum class Setup { Bus, FullTable, Foreign, OpenToOthers };
    const struct {
        Setup setup;
        std::vector<std::string> args;
        const char* reason;  // part of the error line
    } cases[] = {
        {Setup::Bus, {"get", "M_Unknown"}, "M_Unknown"},
        {Setup::FullTable, {"set", "M_New", "1"}, "full"},
        {Setup::FullTable, {"get", "M_New"}, "M_New"},
        {Setup::Foreign, {"set", "M_Bin", "1"}, "refused"},
        {Setup::Foreign, {"get", "M_Bin"}, "refused"},
        {Setup::Foreign, {"show"}, "refused"},
        {Setup::Foreign, {"key", "down", "17"}, "refused"},
        {Setup::Foreign, {"watch", "--count", "1"}, "refused"},
        {Setup::OpenToOthers, {"set", "M_Bin", "1"}, "refused"},
        {Setup::OpenToOthers, {"get", "M_Bin"}, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        ScopedBus scoped;
        // Held while the tool runs: on Windows a segment ends with its last holder.
        std::unique_ptr<platform::SharedMemory> foreign;
        std::unique_ptr<PlantBus> bus;
        if (c.setup == Setup::Foreign) {
            bool created = false;
            std::string error;
            foreign = platform::SharedMemory::CreateOrOpen(scoped.name(), 65536, &created, &error);
            ASSERT_NE(foreign, nullptr) << error;
            std::memset(foreign->data(), 0x5a, foreign->size());
        } else {
            bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
            if (c.setup == Setup::FullTable) {
                // The count serves as both the loop's end and the next name. M_Bin is already
                // there, so the first name is V1, and each creation raises the count by one until
                // the table is full. M_New is never among the names.
                while (bus->VariableCount() < static_cast<std::int32_t>(PlantBus::kCapacity)) {
                    ASSERT_NE(bus->FindOrCreate("V" + std::to_string(bus->VariableCount())), 0);
                }
            }
        }
        // Read before the segment is opened to others, because SegmentBytes refuses it in that
        // state. For the same reason the access is put back before the second reading.
        const std::string before = SegmentBytes(scoped.name());
        if (c.setup == Setup::OpenToOthers) {
            // A fatal failure inside a helper only returns from that helper. The macro ends the
            // test as well, so the tool is not run against a segment that was never opened up.
            ASSERT_NO_FATAL_FAILURE(SetSegmentOpenToOthers(scoped.name(), true));
        }

        const ProcessResult result = RunInProcess(c.args);
        EXPECT_EQ(result.exitCode, 1);
        ExpectOneErrorLine(result);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // When the segment itself is the trouble, the line must also name it, so that the user
        // knows which one to deal with.
        if (c.setup == Setup::Foreign || c.setup == Setup::OpenToOthers) {
            EXPECT_NE(result.err.find(scoped.name()), std::string::npos) << result.err;
        }
        if (c.setup == Setup::Foreign) {
            // What helps: where the bus ends with its holders there is nothing to reset.
            const std::string advice = PlantBus::OutlivesItsHolders()
                                           ? "(remove it with 'vokrin-plant reset')\n"
                                           : "(end the programs that hold it open)\n";
            EXPECT_TRUE(result.err.ends_with(advice)) << result.err;
        }
        // This user's own programs, SegmentBytes among them, refuse a segment open to others.
        if (c.setup == Setup::OpenToOthers) {
            ASSERT_NO_FATAL_FAILURE(SetSegmentOpenToOthers(scoped.name(), false));
        }
        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the segment was modified";
    }
}

TEST(PlantTool, FullTableStillTakesWritesToExistingVariables) {
    ScopedBus scoped;
    // The bus object used for filling goes at the end of the inner block. This holder keeps the
    // segment, and so the full table, for the two tool runs that follow.
    BusHolder holder(scoped.name());
    {
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        for (std::uint32_t i = 0; i < PlantBus::kCapacity; ++i) {
            ASSERT_NE(bus->FindOrCreate("V" + std::to_string(i)), 0);
        }
    }
    // V8191 is the last variable created if kCapacity is 8192, and the literal has to follow that
    // constant. With a smaller capacity the name would not exist, and `set` would fail on the full
    // table instead of writing.
    ProcessResult result = RunInProcess({"set", "V8191", "77"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = RunInProcess({"get", "V8191"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "77\n");
}

TEST(PlantTool, WatchEndsAtItsTimeoutWhenNothingIsWritten) {
    ScopedBus scoped;
    // Reaching the timeout counts as success even though none of the five writes came. The run
    // goes through PlantTool, not RunInProcess, because `watch` would take over termination
    // requests in the test's process.
    const ProcessResult result = PlantTool({"watch", "--count", "5", "--timeout", "0.3"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
}

TEST(PlantTool, OutputThatCannotBeWrittenIsAFailure) {
    // FullDevice gives an empty path where the platform has no such device. Passed on, an empty
    // path would make RunInProcess catch the output in a file of its own, and no write would fail.
    if (FullDevice().empty()) {
        GTEST_SKIP() << "Windows has no device that refuses every write, as /dev/full does";
    }
    ScopedBus bus;
    // Gives both commands something to print. On an empty bus `show` has no output, so there would
    // be no failed write to report.
    ASSERT_EQ(RunInProcess({"set", "M_Bin", "4"}).exitCode, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get", "M_Bin"}, std::vector<std::string>{"show"}}) {
        SCOPED_TRACE(Shown(args));
        // Output to a stdio stream may sit in its buffer, and the device's refusal then appears
        // only at the flush. RunInProcess closes the stream after the tool has returned its
        // status, so the tool must flush and check before it returns.
        const auto result = RunInProcess(args, FullDevice());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "vokrin-plant: cannot write the output\n");
    }
}

// Every command reads its options alike: a value it does not take, an option given twice, and
// one it does not know are each one line, with the status of a usage error. Through a library
// the arguments are checked before it is loaded: one that is not there is never reached.
TEST(PlantTool, OptionFaultsNameTheOptionAndTheFault) {
    // Shared by the rows where `serve` gets a stray word, an option without its value or an
    // unknown option: these are answered with the usage line. A bad value or a repeated option
    // gets a message of its own.
    const std::string serveUsage = "usage: vokrin-plant serve [--timeout SECONDS] [--modbus PORT]";
    const std::string seconds = "seconds (a number like 5 or 0.5)";
    // The order of checks shows in some rows: `--count 1 --count 1` is refused although both
    // values agree, and `set M_Bin 256` through a library that does not exist reports the value,
    // not the library.
    const struct {
        std::vector<std::string> args;
        std::string message;  // after "vokrin-plant: "
    } cases[] = {
        {.args = {"watch", "--count", "0"},
         .message = "--count takes a whole number of at least 1, not '0'"},
        {.args = {"watch", "--timeout", "1e3"},
         .message = "--timeout takes " + seconds + ", not '1e3'"},
        {.args = {"watch", "--count", "1", "--count", "2"}, .message = "--count given twice"},
        {.args = {"watch", "--follow"},
         .message = "usage: vokrin-plant watch [--count N] [--timeout SECONDS]"},
        {.args = {"serve", "now"}, .message = serveUsage},
        {.args = {"serve", "--timeout"}, .message = serveUsage},
        {.args = {"serve", "--timeout", "-1"},
         .message = "--timeout takes " + seconds + ", not '-1'"},
        {.args = {"serve", "--timeout", "1", "--timeout", "2"}, .message = "--timeout given twice"},
        {.args = {"serve", "--tmeout", "5"}, .message = serveUsage},
        {.args = {"serve", "--modbus", "0"},
         .message = "--modbus takes a TCP port from 1 to 65535, not '0'"},
        {.args = {"serve", "--modbus", "1502", "--modbus", "1503"},
         .message = "--modbus given twice"},
        {.args = {"simulate", paths::kDemoPlant, "--manual", "0", "--automatic", "5"},
         .message = "--manual takes seconds above 0 (a number like 5 or 0.5), not '0'"},
        {.args = {"simulate", paths::kDemoPlant, "--timeout", "1", "--timeout", "1"},
         .message = "--timeout given twice"},
        {.args = {"simulate", paths::kDemoPlant, "--modbus", "x"},
         .message = "--modbus takes a TCP port from 1 to 65535, not 'x'"},
        {.args = {"--library", "/nonexistent.so", "poll", "M_Bin", "--period", "9"},
         .message = "--period takes milliseconds from 10 to 60000, not '9'"},
        {.args = {"--library", "/nonexistent.so", "poll", "M_Bin", "--count", "1", "--count", "1"},
         .message = "--count given twice"},
        {.args = {"--library", "/nonexistent.so", "poll", "M_Bin", "--every", "10"},
         .message = "usage: vokrin-plant --library PATH poll NAME... [--count N] [--period MS]"},
        {.args = {"--library", "/nonexistent.so", "set", "M_Bin", "256"},
         .message = "value 256 does not fit M_Bin (0..255)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        ScopedBus scoped;
        const ProcessResult run = RunInProcess(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // Compares the whole line, where the tests above check only its form or a part of it. A
        // change of wording in the tool therefore has to be made here too.
        EXPECT_EQ(run.err, "vokrin-plant: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(SegmentExists(scoped.name()));
    }
}

}  // namespace
}  // namespace vokrin_test
