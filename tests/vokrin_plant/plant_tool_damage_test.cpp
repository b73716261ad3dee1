// The vokrin-plant tool on names it cannot take and on buses that are damaged, before it starts
// (run in the test's process) or while `watch` and `simulate` run over them (the real program,
// held stopped while another process spoils its bus): one line that says what is wrong, never a
// crash and never a value no sound bus holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "plant_tool_fixture.h"
#include "platform/plant/plant_bus.h"
#include "test_paths.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;
using platform::BusStatus;
using platform::PlantBus;

constexpr std::size_t kRingEntrySize = 32;  // stamp, time, process, identifier, value
// Where the segment's header keeps the size of its layout (a 64-bit count). A Windows mapping is
// seen in whole pages, so there the segment's bytes go on past the layout's end.
constexpr std::size_t kLayoutSizeOffset = 24;

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(20240611);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// The ring is the last part of the segment; entry `sequence` modulo the ring size holds a
// write's sequence lock stamp (2 * sequence + 2 once complete), then its time, process,
// identifier and value.
std::size_t RingEntryOffset(const std::string& name, std::uint64_t sequence) {
    const std::string bytes = SegmentBytes(name);
    std::uint64_t size = 0;
    if (bytes.size() >= kLayoutSizeOffset + sizeof size) {
        std::memcpy(&size, bytes.data() + kLayoutSizeOffset, sizeof size);
    }
    const std::size_t ring = static_cast<std::size_t>(size) - PlantBus::kRingSize * kRingEntrySize;
    return ring + static_cast<std::size_t>(sequence % PlantBus::kRingSize) * kRingEntrySize;
}

// Makes the ring say that write `sequence` wrote `value` to `identifier`, as damage could.
void ForgeWrite(const std::string& name, std::uint64_t sequence, std::int32_t identifier,
                std::int32_t value) {
    const std::size_t entry = RingEntryOffset(name, sequence);
    PokeSegment(name, entry + 20, identifier);
    PokeSegment(name, entry + 24, value);
    PokeSegment(name, entry, 2 * sequence + 2);
    PokeSegment(name, kBusSequenceOffset, sequence + 1);
}

TEST(PlantTool, NameErrorsSayWhatIsWrongOnOneLine) {
    const std::string rule = "; names are printable ASCII without blanks";
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "the variable name is empty"},
        {"M Bin", "variable name 'M Bin' holds a blank" + rule},
        {"M\tBin", "variable name 'M\\x09Bin' holds a control character (\\x09)" + rule},
        {"M_Bin\n", "variable name 'M_Bin\\x0a' holds a control character (\\x0a)" + rule},
        {"M_\x7f", "variable name 'M_\\x7f' holds a control character (\\x7f)" + rule},
        {"M_\xc3\xa9", "variable name 'M_\\xc3\\xa9' holds a byte outside ASCII (\\xc3)" + rule},
        {std::string(48, 'N'),
         "variable name '" + std::string(47, 'N') + "...' is too long: 48 bytes, at most 47"},
        {std::string(46, 'N') + "\n\n" + std::string(300, 'N'),
         "variable name '" + std::string(46, 'N') + "\\x0a...' is too long: 348 bytes, at most 47"},
    };
    ScopedBus scoped;
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"set", c.name, "1"},
                                                     std::vector<std::string>{"get", c.name}}) {
            SCOPED_TRACE(Shown(args));
            const ProcessResult result = RunInProcess(args);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "vokrin-plant: " + c.message + "\n");
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST(PlantTool, ShowListsTheSoundVariablesAndNamesTheDamagedOnes) {
    const struct {
        int variables;
        std::vector<int> damaged;  // identifiers whose names are overwritten
        std::string said;          // after "was damaged: "
    } cases[] = {
        {3, {2}, "identifier 2 holds no valid variable"},
        {11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // as many as are listed: all named, no count
         "identifiers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 hold no valid variable"},
        {14,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},
         "identifiers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (12 in all) hold no valid variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ScopedBus scoped;
        BusHolder holder(scoped.name());
        std::string expected;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            for (int i = 1; i <= c.variables; ++i) {
                const std::string name = "M_Var" + std::to_string(i);
                ASSERT_EQ(bus->Write(bus->FindOrCreate(name), i), BusStatus::Ok);
                if (std::find(c.damaged.begin(), c.damaged.end(), i) == c.damaged.end()) {
                    expected += std::to_string(i) + " " + name + " " + std::to_string(i) + "\n";
                }
            }
        }
        for (const int ident : c.damaged) {
            const std::string name = "M_Var" + std::to_string(ident) + '\0';
            const std::size_t offset = SegmentBytes(scoped.name()).find(name);
            ASSERT_NE(offset, std::string::npos);
            PokeSegment(scoped.name(), offset + 1,
                        '\x1b');  // an escape sequence would reach a terminal
        }

        const ProcessResult result = RunInProcess({"show"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err,
                  "vokrin-plant: plant bus " + scoped.name() + " was damaged: " + c.said + "\n");
    }
}

TEST(PlantTool, ABusAtTheEndOfItsSequenceNumbersIsReportedNotWrittenSilently) {
    ScopedBus scoped;
    BusHolder holder(scoped.name());
    ASSERT_EQ(RunInProcess({"set", "M_Bin", "4"}).exitCode, 0);
    // Attached before the header was spoiled, as a long-running process would be.
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    PokeSegment(scoped.name(), kBusSequenceOffset, PlantBus::kSequenceLimit);
    ASSERT_EQ(bus->Write(bus->Find("M_Bin"), 5), BusStatus::Damaged);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "M_Bin", "6"}, std::vector<std::string>{"get", "M_Bin"},
          std::vector<std::string>{"show"}}) {
        SCOPED_TRACE(Shown(args));
        const ProcessResult result = RunInProcess(args);
        EXPECT_EQ(result.exitCode, 1);
        ExpectOneErrorLine(result);
        EXPECT_NE(result.err.find("sequence number 281474976710657 is not plausible"),
                  std::string::npos)
            << result.err;
    }
    std::int32_t value = 0;
    ASSERT_EQ(bus->Read(bus->Find("M_Bin"), &value), BusStatus::Ok);
    EXPECT_EQ(value, 4);
}

// What a row needs beyond a bus: a watcher (a forged ring entry means nothing to a model), or a
// segment that is a file.
enum class Needs { Nothing, AWatcher, AFileSegment };

struct Spoiling {
    const char* what;
    Needs needs;
    std::function<void(const std::string& name, PlantBus& bus)> spoil;
    std::vector<std::string> said;  // the error line holds one of these
};

constexpr std::uint64_t kAbsurd = std::uint64_t{1} << 60;

const Spoiling kSpoilings[] = {
    {"truncated to 100 bytes",
     Needs::AFileSegment,
     [](const std::string& name, PlantBus&) { ResizeSegment(name, 100); },
     {" was truncated to 100 bytes"}},
    {"emptied",
     Needs::AFileSegment,
     [](const std::string& name, PlantBus&) { ResizeSegment(name, 0); },
     {" was truncated to 0 bytes"}},
    {"overwritten in place with garbage",
     Needs::Nothing,
     [](const std::string& name, PlantBus&) {
         const std::string garbage = RandomBytes(SegmentBytes(name).size());
         PokeSegment(name, 0, garbage.data(), garbage.size());
     },
     {" was damaged: magic number overwritten"}},
    {"replaced by two megabytes of garbage through a shell redirection",
     Needs::AFileSegment,
     [](const std::string& name, PlantBus&) { WriteFile(SegmentPath(name), RandomBytes(2000000)); },
     {" was damaged: magic number overwritten"}},
    {"given an absurd sequence number",
     Needs::Nothing,
     [](const std::string& name, PlantBus&) { PokeSegment(name, kBusSequenceOffset, kAbsurd); },
     {" was damaged: sequence number 1152921504606846976 is not plausible"}},
    {"given a sequence number that leaps ahead",
     Needs::Nothing,
     [](const std::string& name, PlantBus&) {
         PokeSegment(name, kBusSequenceOffset, std::uint64_t{1} << 40);
     },
     {" was damaged: sequence number 1099511627776 is not plausible"}},
    {"given a sequence number that goes back",
     Needs::Nothing,
     [](const std::string& name, PlantBus&) {
         PokeSegment(name, kBusSequenceOffset, std::uint64_t{1});
     },
     {" was damaged: sequence number went back from "}},
    {"removed by vokrin-plant reset",
     Needs::AFileSegment,
     [](const std::string&, PlantBus&) { ASSERT_EQ(PlantTool({"reset"}).exitCode, 0); },
     {" was removed (vokrin-plant reset?)"}},
    {"removed and created anew",
     Needs::AFileSegment,
     [](const std::string&, PlantBus&) {
         ASSERT_EQ(PlantTool({"reset"}).exitCode, 0);
         ASSERT_EQ(PlantTool({"set", "M_New", "1"}).exitCode, 0);
     },
     {" was removed and created anew (vokrin-plant reset?)"}},
    {"given a write to no variable",
     Needs::AWatcher,
     [](const std::string& name, PlantBus& bus) { ForgeWrite(name, bus.NextSequence(), 9999, 1); },
     {" was damaged: write ", " names identifier 9999 with value 1, which no variable can hold"}},
    {"given a later write in the ring entry of the next one, a ring too early",
     Needs::AWatcher,
     [](const std::string& name, PlantBus& bus) {
         // Only a sequence number more than a whole ring further on could have put it there.
         const std::uint64_t next = bus.NextSequence();
         PokeSegment(name, RingEntryOffset(name, next), 2 * (next + PlantBus::kRingSize) + 2);
         PokeSegment(name, kBusSequenceOffset, next + PlantBus::kRingSize);
     },
     {" holds a later one, yet the sequence number is only "}},
    {"given a write of a value that fits no byte",
     Needs::AWatcher,
     [](const std::string& name, PlantBus& bus) {
         ForgeWrite(name, bus.NextSequence(), bus.Find("M_A"), 300);
     },
     {" with value 300, which no variable can hold"}},

};

struct SpoiledBusCase {
    const char* command;  // "watch" or "simulate"
    const Spoiling* spoiling;
};

void PrintTo(const SpoiledBusCase& c, std::ostream* out) {
    *out << c.command << ", bus " << c.spoiling->what;
}

std::vector<SpoiledBusCase> SpoiledBusCases() {
    std::vector<SpoiledBusCase> cases;
    for (const char* command : {"watch", "simulate"}) {
        for (const Spoiling& s : kSpoilings) {
            if (s.needs != Needs::AWatcher || std::string(command) == "watch") {
                cases.push_back({.command = command, .spoiling = &s});
            }
        }
    }
    return cases;
}

// `watch` and `simulate` running while another process spoils their bus: each stops on its own
// with status 1 and one line that says what happened, never with a bus error, never printing
// what no sound bus holds. The tool is held stopped while the bus is spoiled, so that it meets
// the finished damage whatever it takes several steps to make. Only a segment that is a file
// can shrink, be written as a file or lose its name while it is held (not on Windows).
class PlantToolSpoiledBusConcurrency : public ::testing::TestWithParam<SpoiledBusCase> {};

TEST_P(PlantToolSpoiledBusConcurrency, StopsTheToolWithOneLine) {
    const std::string command = GetParam().command;
    const Spoiling& c = *GetParam().spoiling;
    if (c.needs == Needs::AFileSegment && !SegmentIsAFile()) {
        GTEST_SKIP() << "only a segment that is a file can be " << c.what;
    }
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t ident = bus->FindOrCreate("M_A");
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(bus->Write(ident, i), BusStatus::Ok);
    }
    if (c.needs == Needs::AWatcher) {
        // The forged entry must sit where the ring keeps the write before it.
        const std::uint64_t last = bus->NextSequence() - 1;
        const std::string bytes = SegmentBytes(scoped.name());
        std::uint64_t stamp = 0;
        std::memcpy(&stamp, bytes.data() + RingEntryOffset(scoped.name(), last), sizeof stamp);
        ASSERT_EQ(stamp, 2 * last + 2) << "the ring layout has changed; update this test";
    }
    ChildProcess tool(command == "watch" ? ToolArgv({"watch"})
                                         : ToolArgv({"simulate", paths::kDemoPlant}));
    const auto started = WaitUntilStarted(tool, command, *bus);
    ASSERT_TRUE(started.has_value()) << "the tool never started";

    ASSERT_NO_FATAL_FAILURE(SuspendProcess(tool.pid()));
    c.spoil(scoped.name(), *bus);
    ASSERT_NO_FATAL_FAILURE(ResumeProcess(tool.pid()));
    const ProcessResult result = tool.Wait(60s);
    ASSERT_FALSE(result.timedOut) << "it went on over the spoiled bus";
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("vokrin-plant: plant bus " + scoped.name(), 0), 0u) << result.err;
    bool said = false;
    for (const auto& text : c.said) {
        said = said || result.err.find(text) != std::string::npos;
    }
    EXPECT_TRUE(said) << result.err;
    if (command == "watch") {
        // Nothing was written between its start and the damage.
        EXPECT_EQ(result.out, *started);
    }
}

// "watch_truncated_to_100_bytes": the command, then what was done to the bus.
std::string SpoiledBusCaseName(const ::testing::TestParamInfo<SpoiledBusCase>& info) {
    std::string name = std::string(info.param.command) + "_" + info.param.spoiling->what;
    for (char& ch : name) {
        const bool word =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        ch = word ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Spoilings, PlantToolSpoiledBusConcurrency,
                         ::testing::ValuesIn(SpoiledBusCases()), SpoiledBusCaseName);

}  // namespace
}  // namespace vokrin_test
