/*
 * Drives the process-wide plant dispatcher the way a worker does: select a library, open the link,
 * resolve names to identifiers, read and write through untyped buffers, close. Results are checked
 * from outside as well, either through a second view of the same shared segment or through the
 * test library's own exports, so a call that only reports success does not pass. The selection,
 * the link and the environment variable naming the bus are shared state, which is why the fixture
 * resets the dispatcher around each test and the order of open, select and close matters
 * throughout. Later tests damage or shrink the segment under an open link and run several threads
 * through it at once.
 */
#include "platform/plant/plant_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "platform/os/key_state.h"
#include "platform/os/shared_memory.h"
#include "platform/plant/key_state.h"
#include "platform/plant/plant_bus.h"
#include "test_paths.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::kPlantBusRefused;
using platform::kPlantNotAttached;
using platform::kPlantUnknownIdentifier;
using platform::PlantBus;
using vokrin_test::ScopedBus;
using vokrin_test::SegmentBytes;
using vokrin_test::SegmentExists;

// A test library's path as the panel is given one: absolute, and on Windows with its drive
// (CMake names the libraries by their path on the Unix side of Wine).
std::string LibraryPath(const std::string& path) {
    return std::filesystem::absolute(path).string();
}

const std::string kTestLibrary = LibraryPath(vokrin_test::paths::kTestPlantLibrary);
const std::string kIncompleteLibrary = LibraryPath(vokrin_test::paths::kTestPlantLibraryIncomplete);
const std::string kStateLibrary = LibraryPath(vokrin_test::paths::kTestPlantLibraryState);
// Differs from zero, so a function that clears the caller's buffer on failure is caught just like
// one that copies a value into it.
constexpr std::uint8_t kUntouched = 0xA5;

// Every worker-facing function answers "not attached" and leaves the buffer alone.
void ExpectDetached() {
    // Identifier 1 is the lowest one handed out, so a call that slipped through to an open bus or
    // library would be likely to find a real variable behind it. The resolvers must answer -1
    // here, not the 0 that an attached link gives for a name it refuses.
    std::array<std::uint8_t, 4> buffer{};
    buffer.fill(kUntouched);
    EXPECT_EQ(platform::MemShGetIdentVarName("M_Bin"), kPlantNotAttached);
    EXPECT_EQ(platform::IORShGetIdentVarName("M_Bin"), kPlantNotAttached);
    EXPECT_EQ(platform::MemShReadVar(1, buffer.data()), kPlantNotAttached);
    EXPECT_EQ(platform::IORShReadVar(1, buffer.data()), kPlantNotAttached);
    EXPECT_EQ(platform::MemShWriteVar(1, buffer.data()), kPlantNotAttached);
    for (const std::uint8_t byte : buffer) {
        EXPECT_EQ(byte, kUntouched);
    }
}

// The dispatcher's selection and link are process-wide: every test starts and ends detached,
// with the built-in bus selected, on a bus of its own.
class PlantLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Closes before selecting, because a selection is refused while a link is attached. The result
    // of the close is ignored: with nothing attached it is merely "not attached". The empty path
    // stands for the built-in bus. Tests also call this in mid-body to start a table row afresh; a
    // failed ASSERT then leaves only this function, not the test.
    static void Reset() {
        platform::LibShClose();
        std::string error;
        ASSERT_TRUE(platform::SelectPlantLibrary("", &error)) << error;
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the link is
    // already closed when the bus name goes away.
    ScopedBus scoped_;
};

TEST_F(PlantLibraryTest, NothingIsTouchedBeforeOpenOrAfterClose) {
    {
        SCOPED_TRACE("before LibShOpen");
        ExpectDetached();
        EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
        // Resolving, reading and writing while detached must not bring a segment into being as a
        // side effect.
        EXPECT_FALSE(SegmentExists(scoped_.name()));
    }

    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    const std::int32_t ident = platform::MemShGetIdentVarName("M_Bin");
    ASSERT_GT(ident, 0);
    std::uint8_t nine = 9;
    ASSERT_EQ(platform::MemShWriteVar(ident, &nine), 0);
    ASSERT_EQ(platform::LibShClose(), 0);

    {
        SCOPED_TRACE("after LibShClose");
        auto bus = vokrin_test::AttachBus(scoped_.name());
        ASSERT_NE(bus, nullptr);
        // The sequence number moves with a write, so finding it unchanged below proves that no
        // write reached the bus, even one that would have stored the same value. The value is
        // checked too: a write let through would have replaced 9 with 0xA5, which is 165.
        const std::uint64_t sequence = bus->NextSequence();
        ExpectDetached();
        std::array<std::uint8_t, 1> buffer{kUntouched};
        // Uses an identifier that was valid a moment ago: it is the closed link that must stop the
        // call, not an unknown identifier.
        EXPECT_EQ(platform::MemShWriteVar(ident, buffer.data()), kPlantNotAttached);
        EXPECT_EQ(platform::MemShReadVar(ident, buffer.data()), kPlantNotAttached);
        EXPECT_EQ(buffer[0], kUntouched);
        std::int32_t value = -1;
        ASSERT_EQ(bus->Read(ident, &value), platform::BusStatus::Ok);
        EXPECT_EQ(value, 9);
        EXPECT_EQ(bus->NextSequence(), sequence);
        EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
    }
}

TEST_F(PlantLibraryTest, BuiltInBusResolvesReadsAndWritesThroughCallerBuffers) {
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    EXPECT_EQ(platform::PlantLinkError(), "");
    EXPECT_EQ(platform::LibShOpen(), 0);  // already attached: no second link
    auto bus = vokrin_test::AttachBus(scoped_.name());
    ASSERT_NE(bus, nullptr);

    // Memory variables and plant signals share one name space.
    const std::int32_t component = platform::MemShGetIdentVarName("M_Component");
    ASSERT_GT(component, 0);
    EXPECT_EQ(platform::IORShGetIdentVarName("M_Component"), component);
    EXPECT_EQ(bus->Find("M_Component"), component);
    const std::int32_t scale = platform::IORShGetIdentVarName("AI_Scale1");
    ASSERT_GT(scale, 0);
    EXPECT_NE(scale, component);

    // One-byte variable: exactly one byte is read from and written to the caller's buffer.
    std::array<std::uint8_t, 3> in{0xEE, 200, 0x01};
    // The neighbours show how many bytes are taken. Two bytes read from here on a little-endian
    // machine would give 200 + 1 * 256 = 456, and a signed byte would give -56; only one unsigned
    // byte gives 200.
    ASSERT_EQ(platform::MemShWriteVar(component, &in[1]), 0);
    std::int32_t value = -1;
    ASSERT_EQ(bus->Read(component, &value), platform::BusStatus::Ok);
    EXPECT_EQ(value, 200);
    ASSERT_EQ(bus->Write(component, 17), platform::BusStatus::Ok);
    // Both read functions go through the same checks, since either may be given any identifier.
    // The value lands in the middle element, and the 0xEE on each side must survive.
    for (const auto read : {platform::MemShReadVar, platform::IORShReadVar}) {
        std::array<std::uint8_t, 3> out{0xEE, 0xEE, 0xEE};
        ASSERT_EQ(read(component, &out[1]), 0);
        EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0xEE, 17, 0xEE}));
    }

    // Analog input: a 16-bit signed buffer, both ways.
    ASSERT_EQ(bus->Write(scale, -1234), platform::BusStatus::Ok);
    // The guards are whole 16-bit elements here. -1234 is 0xFB2E, so a read that delivered only
    // the low byte on a little-endian machine would leave 0x5A2E in the middle element and fail
    // the comparison.
    for (const auto read : {platform::MemShReadVar, platform::IORShReadVar}) {
        std::array<std::int16_t, 3> out{0x5A5A, 0x5A5A, 0x5A5A};
        ASSERT_EQ(read(scale, &out[1]), 0);
        EXPECT_EQ(out, (std::array<std::int16_t, 3>{0x5A5A, -1234, 0x5A5A}));
    }
    // The ends of the signed range: if the bus widened the buffer as unsigned, -32768 would come
    // back as 32768. Zero comes last, so it has to replace a value that is not zero.
    for (const std::int16_t written :
         {std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{0}}) {
        std::int16_t buffer = written;
        ASSERT_EQ(platform::MemShWriteVar(scale, &buffer), 0);
        ASSERT_EQ(bus->Read(scale, &value), platform::BusStatus::Ok);
        EXPECT_EQ(value, written);
    }

    // Unknown identifiers: the buffer stays as it was and nothing is written.
    const std::uint64_t sequence = bus->NextSequence();
    // 0 is what resolving returns for a refused name and -1 what it returns while detached, so a
    // worker that ignores a failed resolve passes exactly these. 9999 lies beyond the identifiers
    // this bus has given out.
    for (const std::int32_t ident : {0, -1, 9999}) {
        SCOPED_TRACE(ident);
        std::array<std::uint8_t, 2> buffer{kUntouched, kUntouched};
        EXPECT_EQ(platform::MemShReadVar(ident, buffer.data()), kPlantUnknownIdentifier);
        EXPECT_EQ(platform::IORShReadVar(ident, buffer.data()), kPlantUnknownIdentifier);
        EXPECT_EQ(platform::MemShWriteVar(ident, buffer.data()), kPlantUnknownIdentifier);
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 2>{kUntouched, kUntouched}));
    }
    EXPECT_EQ(bus->NextSequence(), sequence);

    // Names the bus cannot hold resolve to 0 and create nothing.
    const std::int32_t count = bus->VariableCount();
    // Together with this overlong name the loop tries null, an empty name, a space and a control
    // character. M_Bin itself is not on this bus yet, so a resolver that dropped the trailing \x01
    // instead of refusing the name would create M_Bin and raise the variable count.
    const std::string tooLong(48, 'N');
    for (const char* name :
         {static_cast<const char*>(nullptr), "", tooLong.c_str(), "M Bin", "M_Bin\x01"}) {
        SCOPED_TRACE(name == nullptr ? "null" : name);
        EXPECT_EQ(platform::MemShGetIdentVarName(name), 0);
        EXPECT_EQ(platform::IORShGetIdentVarName(name), 0);
    }
    EXPECT_EQ(bus->VariableCount(), count);

    EXPECT_EQ(platform::LibShClose(), 0);
    EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
}

TEST_F(PlantLibraryTest, ASegmentChangedUnderUsNeverOverrunsTheCallersBuffer) {
    // Another process rewrites the width byte of M_Component, or renames it to an analog name,
    // after this process resolved it as a one-byte variable.
    const struct {
        const char* name;
        // Gets a pointer to the first byte of the variable's name inside the segment; the width
        // byte sits directly before it. The renaming case copies five bytes, the terminator
        // included, so the name ends after "AI_9" although "ponent" still follows it.
        std::function<void(char* slotName)> corrupt;
    } cases[] = {
        {"width byte says 16 bits", [](char* slotName) { slotName[-1] = 2; }},
        {"renamed to an analog input", [](char* slotName) { std::memcpy(slotName, "AI_9", 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus for each case, so the damage done by one is not met by the next. It hides
        // the fixture's bus and must exist before LibShOpen, which attaches to the bus named at
        // that moment.
        ScopedBus bus;
        Reset();
        ASSERT_EQ(platform::LibShOpen(), 0);
        const std::int32_t ident = platform::MemShGetIdentVarName("M_Component");
        ASSERT_GT(ident, 0);

        bool missing = false;
        std::string error;
        auto raw = platform::SharedMemory::OpenExisting(bus.name(), &missing, &error);
        ASSERT_TRUE(raw) << error;
        char* base = static_cast<char*>(raw->data());
        char* end = base + raw->size();
        // The explicit length of 12 keeps the terminator in the needle: 11 characters and the zero
        // byte. The search then matches only where the name ends, not at the start of a longer
        // one.
        const std::string needle("M_Component\0", 12);
        char* slotName = std::search(base, end, needle.begin(), needle.end());
        ASSERT_NE(slotName, end);
        c.corrupt(slotName);
        auto probe = vokrin_test::AttachBus(bus.name());
        ASSERT_TRUE(probe);
        // The result is ignored because either answer is acceptable here. If the 16-bit value is
        // stored, a read that trusted the segment's new width would put 0x34 into the one-byte
        // buffer and 0x12 into whatever follows it.
        probe->Write(ident, 0x1234);  // accepted as 16 bits only if the segment now says so

        // Two adjacent single bytes without padding: a second byte written through the address of
        // value lands in guard.
        struct {
            std::uint8_t value = 0;
            std::uint8_t guard = kUntouched;
        } read;
        // The result is not checked: refusing the changed variable and delivering one byte are
        // both allowed, and only an overrun is a failure.
        platform::MemShReadVar(ident, &read.value);
        EXPECT_EQ(read.guard, kUntouched);
        // A write takes exactly one byte from a one-byte variable (AddressSanitizer would see
        // a second one).
        std::uint8_t command = 3;
        platform::MemShWriteVar(ident, &command);
        // The link has to go before this case's bus is destroyed at the end of the loop body.
        platform::LibShClose();
    }
}

TEST_F(PlantLibraryTest, BusThatCannotBeAttachedLeavesTheLinkDetached) {
    const struct {
        const char* what;
        // The two cases need different codes: -2 when a segment was found but refused, -1 when
        // there was nothing that could be attached to.
        bool foreign;  // a segment of that name exists and is not a plant bus
        std::string segment;
        std::int32_t result;
    } cases[] = {
        {"foreign segment", true, scoped_.name(), kPlantBusRefused},
        {"impossible segment name", false, "no/such/bus", kPlantNotAttached},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string garbage(4096, '\x5a');
        // Kept mapped through the case: on Windows the segment vanishes with its last handle.
        std::unique_ptr<platform::SharedMemory> memory;
        if (c.foreign) {
            bool created = false;
            std::string error;
            memory =
                platform::SharedMemory::CreateOrOpen(c.segment, garbage.size(), &created, &error);
            ASSERT_NE(memory, nullptr) << error;
            std::memcpy(memory->data(), garbage.data(), garbage.size());
        }
        // Has to precede LibShOpen, which takes the bus name from this variable when it attaches.
        vokrin_test::SetEnvironment(PlantBus::kNameVariable, c.segment);

        EXPECT_EQ(platform::LibShOpen(), c.result);
        // The reason must name the segment, so that an operator can tell which bus was meant, and
        // must stay on one line.
        const std::string reason = platform::PlantLinkError();
        EXPECT_NE(reason.find(c.segment), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        ExpectDetached();
        EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
        if (c.foreign) {
            EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
            // Compares the whole content, since even a header written into a foreign segment would
            // harm its owner. EXPECT_TRUE around the comparison keeps a failure from printing both
            // 4096-byte strings.
            EXPECT_TRUE(SegmentBytes(c.segment) == garbage) << "the refused segment was modified";
        }
    }
}

TEST_F(PlantLibraryTest, ExternalLibraryIsCalledThroughAndItsCodesPassUnchanged) {
    std::string error;
    ASSERT_TRUE(platform::SelectPlantLibrary(kTestLibrary, &error)) << error;
    // Selecting only loads the library; until LibShOpen the worker-facing functions still answer
    // "not attached".
    ExpectDetached();

    // The test's own handle on the library shares its state with the dispatcher's.
    auto library = platform::DynamicLibrary::Load(kTestLibrary, &error);
    ASSERT_NE(library, nullptr) << error;
    const auto valueOf =
        reinterpret_cast<std::int32_t (*)(const char*)>(library->Symbol("TestPlant_Value"));
    const auto failWrite = reinterpret_cast<void (*)(const char*, std::int32_t)>(
        library->Symbol("TestPlant_FailWrite"));
    ASSERT_NE(valueOf, nullptr);
    ASSERT_NE(failWrite, nullptr);

    // The test library opens with 7 and closes with 8, so a dispatcher that replaced a library's
    // codes with the bus's 0 would show up here and at the close.
    EXPECT_EQ(platform::LibShOpen(), 7);
    EXPECT_EQ(platform::PlantLinkProblem(), "");  // an external library has no such check
    const std::int32_t recipe = platform::MemShGetIdentVarName("M_Recipe");
    ASSERT_GT(recipe, 0);
    EXPECT_EQ(platform::IORShGetIdentVarName("M_Recipe"), recipe);

    std::uint8_t byte = 42;
    EXPECT_EQ(platform::MemShWriteVar(recipe, &byte), 0);
    EXPECT_EQ(valueOf("M_Recipe"), 42);
    for (const auto read : {platform::MemShReadVar, platform::IORShReadVar}) {
        std::uint8_t out = 0;
        EXPECT_EQ(read(recipe, &out), 0);
        EXPECT_EQ(out, 42);
    }

    // The library now answers 5 to writes of this variable and leaves it alone. The byte changes
    // to 43 so that a write that went through despite the code would be visible; 42 must remain.
    // Code 0 lifts the failure, and the same call then stores 43.
    failWrite("M_Recipe", 5);
    byte = 43;
    EXPECT_EQ(platform::MemShWriteVar(recipe, &byte), 5);
    EXPECT_EQ(valueOf("M_Recipe"), 42);
    failWrite("M_Recipe", 0);
    EXPECT_EQ(platform::MemShWriteVar(recipe, &byte), 0);
    EXPECT_EQ(valueOf("M_Recipe"), 43);

    // The built-in bus was never involved.
    EXPECT_FALSE(SegmentExists(scoped_.name()));
    EXPECT_EQ(platform::PlantLinkError(), "");

    EXPECT_EQ(platform::LibShClose(), 8);
    // The library is still loaded through the test's own handle and would accept this write, since
    // its variables outlive the close. That the value stays 43 shows the dispatcher stopped the
    // call.
    byte = 99;
    EXPECT_EQ(platform::MemShWriteVar(recipe, &byte), kPlantNotAttached);
    EXPECT_EQ(valueOf("M_Recipe"), 43);
    EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
}

TEST_F(PlantLibraryTest, OnlyALibraryThatReportsItsStateHasValuesThatAreNotLive) {
    const struct {
        const char* what;
        std::string path;  // empty: the built-in bus
        bool reports;      // exports VokrinLinkState
    } cases[] = {
        {"the built-in bus", "", false},
        {"a station's library", kTestLibrary, false},
        {"a library with the state", kStateLibrary, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row leaves its link open, and a selection is refused while attached.
        Reset();
        std::string error;
        ASSERT_TRUE(platform::SelectPlantLibrary(c.path, &error)) << error;
        // Starts with text that must be replaced: while detached by the reason, and once live by
        // an empty string, so a caller never shows an old cause beside live values.
        std::string cause = "stale";
        EXPECT_FALSE(platform::PlantValuesLive(&cause)) << "nothing attached yet";
        EXPECT_EQ(cause, "no plant link is attached");
        // Not a comparison with 0: the bus opens with 0 and the test libraries with 7, and any
        // result that is not negative counts as attached.
        ASSERT_GE(platform::LibShOpen(), 0);
        EXPECT_TRUE(platform::PlantValuesLive(&cause));
        EXPECT_EQ(cause, "");
        EXPECT_TRUE(platform::ReadIsLive(0));
        // Any other result means "not live" only where the library says it does.
        EXPECT_EQ(platform::ReadIsLive(1), !c.reports);
        // Without the state export a code is just the library's own result, so 1 and -2 both count
        // as live. With it, only 0 does.
        EXPECT_EQ(platform::ReadIsLive(kPlantUnknownIdentifier), !c.reports);
        if (!c.reports) {
            continue;
        }
        auto library = platform::DynamicLibrary::Load(c.path, &error);
        ASSERT_NE(library, nullptr) << error;
        const auto setLive = reinterpret_cast<void (*)(std::int32_t, const char*)>(
            library->Symbol("TestPlant_SetLive"));
        ASSERT_NE(setLive, nullptr);
        const std::string longCause(700, 'c');  // beyond the loader's buffer: cut, not overrun
        for (const std::string& why : {std::string("controller gone"), longCause}) {
            setLive(0, why.c_str());
            EXPECT_FALSE(platform::PlantValuesLive(&cause));
            // The library copies at most size - 1 characters and adds the terminator, so a
            // 512-byte buffer keeps 511 of the 700. The shorter cause has 15 characters and substr
            // returns it whole.
            EXPECT_EQ(cause, why.substr(0, 511));
        }
        const std::int32_t operation = platform::MemShGetIdentVarName("G_Operation");
        std::uint8_t value = 0xEE;
        // While not live the library's read returns 1, which ReadIsLive turns into false; after
        // setLive(1, "") the same read returns 0. The state changes here without reopening the
        // link, so it must be asked for anew, not remembered from LibShOpen.
        EXPECT_FALSE(platform::ReadIsLive(platform::MemShReadVar(operation, &value)));
        setLive(1, "");
        EXPECT_TRUE(platform::PlantValuesLive(&cause));
        EXPECT_TRUE(platform::ReadIsLive(platform::MemShReadVar(operation, &value)));
    }
}

TEST_F(PlantLibraryTest, LibraryThatCannotBeUsedIsNamedAndNothingIsAttached) {
    const vokrin_test::TempDir dir;
    const std::string notALibrary = dir / "libsh64.so";
    vokrin_test::WriteFile(notALibrary, "not a shared library\n");
    // Three ways to fail: no file at the path, a file that is not a library, and a library that
    // loads but lacks one function. In the last case the reason must name the missing IORShReadVar
    // and none of the six that are present.
    const struct {
        std::string path;
        std::vector<std::string> named;    // must appear in the reason
        std::vector<std::string> unnamed;  // must not
    } cases[] = {
        {dir / "missing/libsh64.so", {dir / "missing/libsh64.so"}, {}},
        {notALibrary, {notALibrary}, {}},
        {kIncompleteLibrary,
         {kIncompleteLibrary, "IORShReadVar"},
         {"LibShOpen", "LibShClose", "MemShGetIdentVarName", "MemShReadVar", "MemShWriteVar",
          "IORShGetIdentVarName"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(platform::SelectPlantLibrary(c.path, &error));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The loader's reason, not a placeholder (Windows has messages with inserts).
        EXPECT_EQ(error.find("Unknown error"), std::string::npos) << error;
        for (const auto& text : c.named) {
            EXPECT_NE(error.find(text), std::string::npos) << error;
        }
        for (const auto& text : c.unnamed) {
            EXPECT_EQ(error.find(text), std::string::npos) << error;
        }
        // No fallback to the built-in bus either.
        EXPECT_EQ(platform::LibShOpen(), kPlantNotAttached);
        ExpectDetached();
        // Also proves that the failed LibShOpen did not create the built-in bus on its way to the
        // error.
        EXPECT_FALSE(SegmentExists(scoped_.name()));
        EXPECT_EQ(platform::LibShClose(), kPlantNotAttached);
    }
}

TEST_F(PlantLibraryTest, PlantLinkProblemTellsASpoiledBusAndKeepsTellingIt) {
    EXPECT_EQ(platform::PlantLinkProblem(), "");  // nothing attached
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    const std::int32_t ident = platform::MemShGetIdentVarName("M_Bin");
    ASSERT_GT(ident, 0);
    std::uint8_t value = 3;
    ASSERT_EQ(platform::MemShWriteVar(ident, &value), 0);
    EXPECT_EQ(platform::PlantLinkProblem(), "");

    // The magic number lies at offset 0 of the segment; this overwrites its eight bytes from
    // outside the link, as another process could.
    vokrin_test::PokeSegment(scoped_.name(), 0, std::uint64_t{0x5a5a});
    const std::string problem =
        "plant bus " + scoped_.name() + " was damaged: magic number overwritten";
    EXPECT_EQ(platform::PlantLinkProblem(), problem);
    // Mended or not, this process's view of the bus was spoiled: it stays reported.
    vokrin_test::PokeSegment(scoped_.name(), 0, PlantBus::kMagic);
    EXPECT_EQ(platform::PlantLinkProblem(), problem);

    // A damaged bus still closes normally with 0, and the report ends with the link it belonged
    // to.
    EXPECT_EQ(platform::LibShClose(), 0);
    EXPECT_EQ(platform::PlantLinkProblem(), "");
}

TEST_F(PlantLibraryTest, AWriteTheBusCannotNumberIsRefusedAsDamage) {
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    const std::int32_t ident = platform::MemShGetIdentVarName("AI_Scale");
    ASSERT_GT(ident, 0);
    std::int16_t value = -300;
    ASSERT_EQ(platform::MemShWriteVar(ident, &value), 0);

    // Plants the limit itself as the bus's sequence number, so that the next write has no valid
    // number left to take. The number the report names, 281474976710657, is 2^48 + 1.
    vokrin_test::PokeSegment(scoped_.name(), vokrin_test::kBusSequenceOffset,
                             PlantBus::kSequenceLimit);
    value = 400;
    EXPECT_EQ(platform::MemShWriteVar(ident, &value), platform::kPlantBusDamaged);
    // Reading needs no new number and still works. The variable held 400 before the call, so
    // getting -300 shows both that the refused write stored nothing and that the read filled the
    // buffer.
    EXPECT_EQ(platform::MemShReadVar(ident, &value), 0);
    EXPECT_EQ(value, -300);
    EXPECT_NE(platform::PlantLinkProblem().find("sequence number 281474976710657 is not plausible"),
              std::string::npos)
        << platform::PlantLinkProblem();
    EXPECT_EQ(platform::LibShClose(), 0);
}

TEST_F(PlantLibraryTest, SelectionCannotChangeWhileAttached) {
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    std::string error;
    EXPECT_FALSE(platform::SelectPlantLibrary(kTestLibrary, &error));
    EXPECT_FALSE(error.empty());
    // Still the built-in bus.
    EXPECT_GT(platform::MemShGetIdentVarName("M_Bin"), 0);
    EXPECT_TRUE(SegmentExists(scoped_.name()));
    // The 0 tells which link was open: the test library would have answered 8.
    EXPECT_EQ(platform::LibShClose(), 0);
}

// Between LibShOpen and LibShClose the functions are called from the panel's threads at once.
class PlantLibraryConcurrency : public PlantLibraryTest {};

TEST_F(PlantLibraryConcurrency, ThreadsResolveReadAndWriteAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    // Holds the threads until all four have arrived, so that their first calls overlap and the
    // creation of AI_Shared is contested.
    vokrin_test::StartingGate start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Takes t by value, because the loop variable changes while the thread runs. A failed
        // ASSERT inside returns from the lambda only: that thread ends early, and the others can
        // still be joined.
        threads.emplace_back([&start, t] {
            start.ArriveAndWait();
            for (int round = 0; round < kRounds; ++round) {
                // Each thread owns one variable and reads everyone's shared one.
                const std::int32_t own =
                    platform::MemShGetIdentVarName(("M_Thread" + std::to_string(t)).c_str());
                const std::int32_t shared = platform::IORShGetIdentVarName("AI_Shared");
                ASSERT_GT(own, 0);
                ASSERT_GT(shared, 0);
                auto written = static_cast<std::uint8_t>(round % 256);
                ASSERT_EQ(platform::MemShWriteVar(own, &written), 0);
                std::uint8_t read = 0;
                ASSERT_EQ(platform::MemShReadVar(own, &read), 0);
                ASSERT_EQ(read, written);
                // The lowest value is -299 * 3 = -897, well within 16 bits.
                auto analog = static_cast<std::int16_t>(-round * t);
                ASSERT_EQ(platform::MemShWriteVar(shared, &analog), 0);
                // Only the result code is checked: another thread may have written the shared
                // variable in between, so its value cannot be predicted.
                ASSERT_EQ(platform::IORShReadVar(shared, &analog), 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto bus = vokrin_test::AttachBus(scoped_.name());
    ASSERT_NE(bus, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        const std::int32_t own = bus->Find("M_Thread" + std::to_string(t));
        std::int32_t value = -1;
        ASSERT_EQ(bus->Read(own, &value), platform::BusStatus::Ok) << t;
        // The last round is 299, and 299 % 256 = 43 is what each thread's own variable must hold.
        EXPECT_EQ(value, (kRounds - 1) % 256) << t;
    }
    // kThreads variables of their own plus the shared one: resolving is find-or-create.
    int described = 0;
    // Counts the identifiers that really describe a variable: 4 + 1 = 5. A name created twice in
    // the race would make it more.
    for (std::int32_t ident = 1; ident <= bus->VariableCount(); ++ident) {
        described += bus->Describe(ident, nullptr, nullptr) ? 1 : 0;
    }
    EXPECT_EQ(described, kThreads + 1);
    EXPECT_EQ(platform::LibShClose(), 0);
}

TEST_F(PlantLibraryConcurrency, WorkersCarryOnWhileTheBusIsTruncatedUnderThem) {
    constexpr int kThreads = 4;
    ASSERT_EQ(platform::LibShOpen(), 0) << platform::PlantLinkError();
    std::vector<std::int32_t> idents;
    for (int t = 0; t < kThreads; ++t) {
        // Resolved before the threads start, so the workers hold identifiers that were valid when
        // the segment is damaged.
        idents.push_back(platform::MemShGetIdentVarName(("M_Worker" + std::to_string(t)).c_str()));
        ASSERT_GT(idents.back(), 0);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::int32_t ident = idents[static_cast<std::size_t>(t)];
            // The counter is unsigned and wraps from 255 to 0, so the loop ends only through stop.
            for (std::uint8_t round = 0; !stop.load(); ++round) {
                // Once the segment is gone the calls fail (-2) or read zeroes; none may crash.
                std::uint8_t value = round;
                platform::MemShWriteVar(ident, &value);
                platform::MemShReadVar(ident, &value);
                rounds.fetch_add(1);
            }
        });
    }
    // Counts rounds of all workers together. The damage is done only once they are demonstrably
    // running, and the link must still be healthy just before it.
    ASSERT_TRUE(vokrin_test::WaitUntil([&] { return rounds.load() > 1000; }, 60s));
    EXPECT_EQ(platform::PlantLinkProblem(), "");
    std::string problem;
    if (vokrin_test::SegmentIsAFile()) {
        vokrin_test::ResizeSegment(scoped_.name(), 0);
        problem = " was truncated to 0 bytes";
    } else {
        // A file mapping cannot shrink while it is mapped: another process can only overwrite
        // it, here with the zeroes a truncation would leave.
        const std::string zeroes(SegmentBytes(scoped_.name()).size(), '\0');
        vokrin_test::PokeSegment(scoped_.name(), 0, zeroes.data(), zeroes.size());
        problem = " was damaged: magic number overwritten";
    }
    // Another 1000 rounds after the damage show that the workers kept going and neither hung nor
    // crashed.
    const int before = rounds.load();
    ASSERT_TRUE(vokrin_test::WaitUntil([&] { return rounds.load() > before + 1000; }, 60s));
    stop.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(platform::PlantLinkProblem(), "plant bus " + scoped_.name() + problem);
    EXPECT_EQ(platform::LibShClose(), 0);
}

}  // namespace

namespace {

// The key-state query counts the simulated keyboard only while the built-in bus is the attached
// link. The physical keyboard is kept out: on Linux, without DISPLAY at its first call it answers
// 0; on Windows no one is at the keyboard of a test run.
TEST_F(PlantLibraryTest, KeysOfTheSimulatedKeyboardCountOnlyWhileTheBusIsAttached) {
    // Must come before the first KeyState call of the process, because the answer for a missing
    // DISPLAY is settled there.
    vokrin_test::UnsetEnvironment("DISPLAY");
    auto view = vokrin_test::AttachBus(scoped_.name());
    ASSERT_NE(view, nullptr);
    // Set through the test's own view of the bus, before the dispatcher has a link. The keys
    // therefore stay held in the segment through all rows, and only the state of the link decides
    // whether they count.
    view->SetKey('C', true);
    view->SetKey(255, true);

    // The rows run in order and build on each other, with no reset between them: the second opens
    // the bus, the third closes it, and only then can the fourth select another library.
    struct Row {
        const char* link;
        std::function<void()> select;
        bool held;
    };
    const Row rows[] = {
        {"nothing attached", [] {}, false},
        {"the built-in bus", [] { ASSERT_EQ(platform::LibShOpen(), 0); }, true},
        {"the bus after LibShClose", [] { platform::LibShClose(); }, false},
        {"an external library",
         [] {
             std::string error;
             ASSERT_TRUE(platform::SelectPlantLibrary(kTestLibrary, &error)) << error;
             ASSERT_EQ(platform::LibShOpen(), 7);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        row.select();
        EXPECT_EQ(platform::KeyState('C'), row.held ? platform::kKeyHeldBit : 0);
        EXPECT_EQ(platform::KeyHeld(255), row.held);
        EXPECT_EQ(platform::KeyState('D'), 0);
        // Codes outside 0 to 255 must not be cut down to a byte. 'C' + 256 is 323 and would become
        // 67, the held 'C'; -1 and INT_MAX would become 255, the other held key.
        for (int code : {-1, 256, 'C' + 256, INT_MIN, INT_MAX}) {
            EXPECT_EQ(platform::KeyState(code), 0) << code;
        }
    }
}

}  // namespace
