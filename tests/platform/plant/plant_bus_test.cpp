// The built-in plant bus within one process: its table of variables, the widths their names
// give, the simulated keyboard and the ring of writes, each seen through a second attachment as
// another process sees it.

#include "platform/plant/plant_bus.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "plant_bus_fixture.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;
using platform::VariableWidth;

// Identifiers are handed out from 1 in order of creation, and 0 stands for no variable.
// FindOrCreate on a known name returns the identifier it already has.
TEST_F(PlantBusTest, FindOrCreateGivesStableIdentifiersAndFindNeverCreates) {
    EXPECT_EQ(bus_->Find("M_Component"), 0);
    EXPECT_EQ(bus_->VariableCount(), 0);

    BusStatus status = BusStatus::TableFull;
    EXPECT_EQ(bus_->FindOrCreate("M_Component", &status), 1);
    EXPECT_EQ(status, BusStatus::Ok);
    EXPECT_EQ(bus_->FindOrCreate("AI_Scale1"), 2);
    EXPECT_EQ(bus_->FindOrCreate("M_Component"), 1);
    EXPECT_EQ(bus_->Find("AI_Scale1"), 2);
    EXPECT_EQ(bus_->Find("M_Componen"), 0);
    EXPECT_EQ(bus_->Find("M_Component1"), 0);
    EXPECT_EQ(bus_->VariableCount(), 2);

    // Another attachment, as another process has it, shares the table both ways.
    auto other = AttachBus(scoped_.name());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Find("M_Component"), 1);
    EXPECT_EQ(other->FindOrCreate("M_Mixer"), 3);
    EXPECT_EQ(bus_->Find("M_Mixer"), 3);

    std::string name;
    VariableWidth width = VariableWidth::UInt8;
    ASSERT_TRUE(bus_->Describe(2, &name, &width));
    EXPECT_EQ(name, "AI_Scale1");
    EXPECT_EQ(width, VariableWidth::Int16);
    // Variable 3 has not been written yet and reads as 0. width still holds Int16 from Describe,
    // so the UInt8 expected below must come from Read.
    std::int32_t value = -1;
    EXPECT_EQ(bus_->Read(3, &value, &width), BusStatus::Ok);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(width, VariableWidth::UInt8);
}

// Names that begin with AI_ hold -32768 to 32767, the other names here 0 to 255. The prefix counts
// only in capitals, with its underscore and at the very start. A value outside the range is
// refused, not clamped or cut down: 65535 in an Int16 does not become -1.
TEST_F(PlantBusTest, WidthFollowsTheNameAndOutOfRangeLeavesTheValue) {
    const struct {
        const char* name;
        std::int32_t value;
        bool fits;
        VariableWidth width;
    } cases[] = {
        {"M_Bin", 0, true, VariableWidth::UInt8},
        {"M_Bin", 255, true, VariableWidth::UInt8},
        {"M_Bin", 256, false, VariableWidth::UInt8},
        {"M_Bin", -1, false, VariableWidth::UInt8},
        {"M_Bin", INT32_MIN, false, VariableWidth::UInt8},
        {"VO_Valve", 300, false, VariableWidth::UInt8},
        {"AI_Scale", -32768, true, VariableWidth::Int16},
        {"AI_Scale", 32767, true, VariableWidth::Int16},
        {"AI_Scale", -1, true, VariableWidth::Int16},
        {"AI_Scale", 32768, false, VariableWidth::Int16},
        {"AI_Scale", -32769, false, VariableWidth::Int16},
        {"AI_Scale", 65535, false, VariableWidth::Int16},
        {"AI_Scale", INT32_MAX, false, VariableWidth::Int16},
        {"AI_", 1000, true, VariableWidth::Int16},
        {"AI", 1000, false, VariableWidth::UInt8},
        {"ai_scale", 1000, false, VariableWidth::UInt8},
        {"M_AI_Scale", 1000, false, VariableWidth::UInt8},
    };
    // The running number keeps cases with the same name apart. AI_ becomes AI_#13 and keeps its
    // width, while AI becomes AI#14 and still lacks the underscore.
    int index = 0;
    for (const auto& c : cases) {
        // A variable of its own per case; the suffix keeps the prefix that sets the width.
        const std::string name = std::string(c.name) + "#" + std::to_string(index++);
        SCOPED_TRACE(name + " = " + std::to_string(c.value));
        EXPECT_EQ(PlantBus::WidthForName(name), c.width);
        const std::int32_t ident = bus_->FindOrCreate(name);
        ASSERT_NE(ident, 0);
        // 7 fits both widths and is the value a refused write must leave behind. The sequence
        // number is taken after this write, so the later comparison counts only the write under
        // test.
        ASSERT_EQ(bus_->Write(ident, 7), BusStatus::Ok);
        const std::uint64_t sequence = bus_->NextSequence();

        EXPECT_EQ(bus_->Write(ident, c.value), c.fits ? BusStatus::Ok : BusStatus::OutOfRange);
        std::int32_t value = 0;
        VariableWidth width = VariableWidth::UInt8;
        ASSERT_EQ(bus_->Read(ident, &value, &width), BusStatus::Ok);
        EXPECT_EQ(value, c.fits ? c.value : 7);
        EXPECT_EQ(width, c.width);
        // A refused write leaves no trace in the ring either.
        EXPECT_EQ(bus_->NextSequence(), c.fits ? sequence + 1 : sequence);
    }
}

TEST_F(PlantBusTest, InvalidNamesAreRefusedAndCreateNothing) {
    // The cases sit at the edges of what is allowed: 47 bytes pass and 48 do not; ! (33) and ~
    // (126) pass, while the space (32) and 127 do not. The name with a zero byte is built with its
    // length, because otherwise the string would end at the zero and become just M.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"", false},
        {std::string(48, 'N'), false},
        {std::string(200, 'N'), false},
        {"M Bin", false},
        {" M_Bin", false},
        {"M_Bin\t", false},
        {"M\nBin", false},
        {std::string("M\0Bin", 5), false},
        {"M_Bin\x7f", false},
        {"M_Bin\x01", false},
        {"M_\xc3\xa9", false},
        {std::string(47, 'N'), true},
        {"!~", true},
        {"X", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name of " + std::to_string(c.name.size()) + " bytes: " + c.name);
        EXPECT_EQ(PlantBus::IsValidVariableName(c.name), c.valid);
        // A valid name must take the next number after the current count: the 47 Ns get 1, !~ gets
        // 2 and X gets 3, as the refused names before them used none.
        const std::int32_t count = bus_->VariableCount();
        BusStatus status = BusStatus::Ok;
        const std::int32_t ident = bus_->FindOrCreate(c.name, &status);
        if (c.valid) {
            EXPECT_EQ(status, BusStatus::Ok);
            ASSERT_EQ(ident, count + 1);
            std::string name;
            ASSERT_TRUE(bus_->Describe(ident, &name, nullptr));
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(bus_->Find(c.name), ident);
        } else {
            EXPECT_EQ(ident, 0);
            EXPECT_EQ(status, BusStatus::InvalidName);
            EXPECT_EQ(bus_->Find(c.name), 0);
            EXPECT_EQ(bus_->VariableCount(), count);
        }
    }
}

TEST_F(PlantBusTest, UnknownIdentifiersAreRefused) {
    ASSERT_EQ(bus_->FindOrCreate("M_A"), 1);
    ASSERT_EQ(bus_->FindOrCreate("M_B"), 2);
    const std::uint64_t sequence = bus_->NextSequence();
    // 3 is the first identifier not handed out yet, kCapacity lies within the table but is unused,
    // and kCapacity + 1 lies beyond it. The others are zero, negative or extreme values.
    for (const std::int32_t ident :
         {0, -1, 3, static_cast<std::int32_t>(PlantBus::kCapacity),
          static_cast<std::int32_t>(PlantBus::kCapacity) + 1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(ident);
        std::int32_t value = 12345;
        EXPECT_EQ(bus_->Read(ident, &value), BusStatus::UnknownIdentifier);
        EXPECT_EQ(value, 12345);
        EXPECT_EQ(bus_->Write(ident, 1), BusStatus::UnknownIdentifier);
        EXPECT_FALSE(bus_->Describe(ident, nullptr, nullptr));
    }
    EXPECT_EQ(bus_->NextSequence(), sequence);
}

TEST_F(PlantBusTest, FullTableRefusesNewNamesAndKeepsEveryVariable) {
    const auto nameOf = [](std::uint32_t i) { return "V" + std::to_string(i); };
    // Fills the table to the last slot. Variable i is named V followed by i and gets identifier i
    // + 1; the remainder by 256 keeps its value within the byte these names allow.
    for (std::uint32_t i = 0; i < PlantBus::kCapacity; ++i) {
        BusStatus status = BusStatus::TableFull;
        const std::int32_t ident = bus_->FindOrCreate(nameOf(i), &status);
        ASSERT_EQ(ident, static_cast<std::int32_t>(i + 1)) << nameOf(i);
        ASSERT_EQ(status, BusStatus::Ok);
        ASSERT_EQ(bus_->Write(ident, static_cast<std::int32_t>(i % 256)), BusStatus::Ok);
    }
    const std::uint64_t sequence = bus_->NextSequence();

    // The table has no unused entry left, so a search for a missing name has to end on its own and
    // return 0. V8192 and V-1 look like the stored names but are none of them.
    for (const char* name : {"M_Extra", "AI_Extra", "V8192", "V-1"}) {
        SCOPED_TRACE(name);
        BusStatus status = BusStatus::Ok;
        EXPECT_EQ(bus_->FindOrCreate(name, &status), 0);
        EXPECT_EQ(status, BusStatus::TableFull);
        EXPECT_EQ(bus_->Find(name), 0);
    }
    EXPECT_EQ(bus_->VariableCount(), static_cast<std::int32_t>(PlantBus::kCapacity));

    // Names that exist still resolve, through FindOrCreate too.
    BusStatus status = BusStatus::TableFull;
    // V100 was the 101st name created. A full table must not turn away a name it already holds, so
    // having no room may matter only once the search has failed.
    EXPECT_EQ(bus_->FindOrCreate("V100", &status), 101);
    EXPECT_EQ(status, BusStatus::Ok);
    for (std::uint32_t i = 0; i < PlantBus::kCapacity; ++i) {
        const auto ident = static_cast<std::int32_t>(i + 1);
        std::string name;
        std::int32_t value = -1;
        ASSERT_EQ(bus_->Find(nameOf(i)), ident);
        ASSERT_TRUE(bus_->Describe(ident, &name, nullptr));
        ASSERT_EQ(name, nameOf(i));
        ASSERT_EQ(bus_->Read(ident, &value), BusStatus::Ok);
        ASSERT_EQ(value, static_cast<std::int32_t>(i % 256)) << name;
    }
    EXPECT_EQ(bus_->NextSequence(), sequence);
}

TEST_F(PlantBusTest, KeyboardHoldsEveryCodeAloneAndIgnoresOthers) {
    auto other = AttachBus(scoped_.name());
    ASSERT_NE(other, nullptr);
    // Each code is pressed by itself and all codes are probed through the other attachment, so two
    // codes that shared storage would show up as a second key held. The release keeps one key down
    // at a time.
    for (int code = 0; code < PlantBus::kKeyCount; ++code) {
        bus_->SetKey(code, true);
        for (int probe = 0; probe < PlantBus::kKeyCount; ++probe) {
            ASSERT_EQ(other->KeyHeld(probe), probe == code)
                << "held " << code << ", probe " << probe;
        }
        bus_->SetKey(code, false);
        ASSERT_FALSE(other->KeyHeld(code)) << code;
    }

    // Key 17 stays down so that a stray release has something to clear, and the whole segment is
    // compared to catch a stray press: 257 cut to a byte, for instance, would press key 1.
    bus_->SetKey(17, true);
    const std::string before = SegmentBytes(scoped_.name());
    for (const int code : {-1, 256, 257, INT_MIN, INT_MAX}) {
        for (const bool held : {true, false}) {
            SCOPED_TRACE(std::to_string(code) + (held ? " down" : " up"));
            bus_->SetKey(code, held);
            EXPECT_FALSE(bus_->KeyHeld(code));
            EXPECT_TRUE(SegmentBytes(scoped_.name()) == before) << "the segment was modified";
        }
    }
    EXPECT_TRUE(other->KeyHeld(17));
}

TEST_F(PlantBusTest, RingRecordsEveryWriteInOrder) {
    const std::int32_t a = bus_->FindOrCreate("M_A");
    const std::int32_t b = bus_->FindOrCreate("AI_B");
    const std::uint64_t first = bus_->NextSequence();
    EXPECT_EQ(first, 1u);

    const struct {
        std::int32_t ident;
        std::int32_t value;
    } writes[] = {{a, 1}, {b, -300}, {a, 255}, {b, 32767}, {a, 0}};
    // The two clock readings bracket the writes. Below, an entry's time must be no earlier than
    // the one before it and no later than the second reading. Equal times are allowed, since
    // writes may fall in the same microsecond.
    const std::int64_t before = platform::MonotonicMicroseconds();
    for (const auto& w : writes) {
        ASSERT_EQ(bus_->Write(w.ident, w.value), BusStatus::Ok);
    }
    const std::int64_t after = platform::MonotonicMicroseconds();
    ASSERT_EQ(bus_->NextSequence(), first + std::size(writes));

    // Read back through another attachment, as a watcher in another process does.
    auto watcher = AttachBus(scoped_.name());
    ASSERT_NE(watcher, nullptr);
    std::int64_t previousTime = before;
    for (std::uint64_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE(i);
        BusWrite w;
        ASSERT_EQ(watcher->ReadWrite(first + i, &w), RingRead::Ok);
        EXPECT_EQ(w.sequence, first + i);
        EXPECT_EQ(w.identifier, writes[i].ident);
        EXPECT_EQ(w.value, writes[i].value);
        EXPECT_EQ(w.processId, platform::CurrentProcessId());
        EXPECT_GE(w.timeUs, previousTime);
        EXPECT_LE(w.timeUs, after);
        previousTime = w.timeUs;
    }
    // Sequence number 0 is never given to a write, 6 is the next one due, and UINT64_MAX lies far
    // ahead; none of them may be reported as Overwritten.
    BusWrite w;
    EXPECT_EQ(watcher->ReadWrite(0, &w), RingRead::NotYet);
    EXPECT_EQ(watcher->ReadWrite(first + std::size(writes), &w), RingRead::NotYet);
    EXPECT_EQ(watcher->ReadWrite(UINT64_MAX, &w), RingRead::NotYet);
}

// The ring holds kRingSize entries, and a write beyond that replaces the oldest. With numbers
// starting at 1 and ten writes too many, 1 to 10 are lost, and 11 up to kRingSize + 10 remain.
TEST_F(PlantBusTest, RingKeepsTheMostRecentWritesAndReportsLappedOnes) {
    constexpr std::uint32_t kExtra = 10;
    const std::int32_t ident = bus_->FindOrCreate("M_Load");
    const std::uint64_t first = bus_->NextSequence();
    for (std::uint32_t i = 0; i < PlantBus::kRingSize + kExtra; ++i) {
        ASSERT_EQ(bus_->Write(ident, static_cast<std::int32_t>(i % 256)), BusStatus::Ok);
    }
    const std::uint64_t end = bus_->NextSequence();
    ASSERT_EQ(end, first + PlantBus::kRingSize + kExtra);

    BusWrite w;
    for (std::uint64_t s = first; s < first + kExtra; ++s) {
        EXPECT_EQ(bus_->ReadWrite(s, &w), RingRead::Overwritten) << s;
    }
    // The value follows from the sequence number: 11 was written with i = 10, and (11 - 1) % 256
    // gives 10 again.
    for (std::uint64_t s = first + kExtra; s < end; ++s) {
        ASSERT_EQ(bus_->ReadWrite(s, &w), RingRead::Ok) << s;
        ASSERT_EQ(w.sequence, s);
        ASSERT_EQ(w.value, static_cast<std::int32_t>((s - first) % 256)) << s;
    }
    EXPECT_EQ(bus_->ReadWrite(end, &w), RingRead::NotYet);
}

}  // namespace
}  // namespace vokrin_test
