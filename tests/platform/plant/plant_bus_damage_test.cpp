// Segments of the plant bus spoiled after attaching: Problem() says what happened, writes stop
// where a sound bus could not be, and nothing crashes.

#include "platform/plant/plant_bus.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "plant_bus_fixture.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;

// The offset of the stored name of variable `name` (unique in the segment).
std::size_t SlotNameOffset(const std::string& segment, const std::string& name) {
    // The terminator is part of the search, so M_A does not match the start of a longer name such
    // as M_AB. A longer name that ends in M_A would still match, which is why the name has to be
    // unique.
    const std::size_t offset = SegmentBytes(segment).find(name + '\0');
    EXPECT_NE(offset, std::string::npos) << name;
    return offset;
}

// The other tests poke raw bytes at these offsets, so a changed header layout should show up here
// first. Two variables and one write give both fields known contents to compare with.
TEST_F(PlantBusTest, HeaderOffsetsAreTheOnesTheseTestsForge) {
    ASSERT_EQ(bus_->Write(bus_->FindOrCreate("M_A"), 1), BusStatus::Ok);
    ASSERT_NE(bus_->FindOrCreate("M_B"), 0);
    const std::string bytes = SegmentBytes(scoped_.name());
    std::uint32_t reserved = 0;
    std::uint64_t sequence = 0;
    // Copied out with memcpy because a position in a string's bytes need not be aligned for an
    // integer.
    std::memcpy(&reserved, bytes.data() + kReservedOffset, sizeof reserved);
    std::memcpy(&sequence, bytes.data() + kSequenceOffset, sizeof sequence);
    EXPECT_EQ(reserved, 2u);
    EXPECT_EQ(sequence, bus_->NextSequence());
}

TEST(PlantBusDamage, ProblemSaysHowTheSegmentWasSpoiled) {
    // The size of a bus's segment, for the cases that change it.
    std::size_t size = 0;
    {
        // Measured on a bus of its own before the table is built, because some of the expected
        // messages are put together from the size while the table is initialised.
        ScopedBus scoped;
        ASSERT_NE(AttachBus(scoped.name()), nullptr);
        size = SegmentBytes(scoped.name()).size();
    }
    // A failing ASSERT leaves just this lambda; the test itself goes on to compare the messages.
    const auto removeBus = [](const std::string& name, PlantBus&) {
        bool existed = false;
        std::string error;
        ASSERT_TRUE(PlantBus::Remove(name, &existed, &error)) << error;
    };
    const struct {
        const char* what;
        std::function<void(const std::string& name, PlantBus& bus)> spoil;
        std::string problem;  // after "plant bus NAME"
        // Only a segment that is a file can be removed or resized while a process holds it, as
        // the bus under test does (not on Windows).
        bool needsAFile = false;
    } cases[] = {
        {"nothing", [](const std::string&, PlantBus&) {}, ""},
        {"removed", removeBus, " was removed (vokrin-plant reset?)", true},
        {"removed and created anew",
         [&](const std::string& name, PlantBus& bus) {
             // The removal has to come first, or AttachBus would join the old segment. The new
             // attachment is dropped at once, but its segment stays under the name, where the bus
             // under test finds a different one from its own.
             removeBus(name, bus);
             ASSERT_NE(AttachBus(name), nullptr);
         },
         " was removed and created anew (vokrin-plant reset?)", true},
        {"truncated", [&](const std::string& name, PlantBus&) { ResizeSegment(name, 100); },
         " was truncated to 100 bytes", true},
        {"truncated, touched, and given its size back",
         [&](const std::string& name, PlantBus& bus) {
             ResizeSegment(name, 0);
             // This lookup has to come between the two resizes. At the end the size is right
             // again, so the fault raised by touching the missing pages is what tells that the
             // segment was ever shorter.
             EXPECT_EQ(bus.Find("M_A"), 0);  // the tables lie past the end: read as empty
             ResizeSegment(name, size);
         },
         " was truncated while in use (now " + std::to_string(size) + " bytes)", true},
        {"grown", [&](const std::string& name, PlantBus&) { ResizeSegment(name, size + 4096); },
         " was resized to " + std::to_string(size + 4096) + " bytes (it had " +
             std::to_string(size) + ")",
         true},
        {"magic number overwritten",
         [](const std::string& name, PlantBus&) { PokeSegment(name, 0, std::uint64_t{42}); },
         " was damaged: magic number overwritten"},
        {"layout version overwritten",
         [](const std::string& name, PlantBus&) { PokeSegment(name, 8, std::uint32_t{7}); },
         " was damaged: layout version overwritten (now 7)"},
        {"capacity overwritten",
         [](const std::string& name, PlantBus&) { PokeSegment(name, 12, std::uint32_t{1}); },
         " was damaged: table sizes overwritten"},
        {"variable count overwritten",
         [](const std::string& name, PlantBus&) {
             PokeSegment(name, kReservedOffset, std::uint32_t{9000});
         },
         " was damaged: variable count 9000 exceeds the capacity 8192"},
        {"sequence number past 48 bits",
         [](const std::string& name, PlantBus&) {
             // The limit is 2^48 = 281474976710656, and 5 more gives the number in the message.
             PokeSegment(name, kSequenceOffset, PlantBus::kSequenceLimit + 5);
         },
         " was damaged: sequence number 281474976710661 is not plausible"},
        {"sequence number 0",
         [](const std::string& name, PlantBus&) {
             // Numbering starts at 1 (2000 writes leave 2001 in the next test), so counting never
             // yields 0.
             PokeSegment(name, kSequenceOffset, std::uint64_t{0});
         },
         " was damaged: sequence number 0 is not plausible"},
    };
    for (const auto& c : cases) {
        if (c.needsAFile && !SegmentIsAFile()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        ASSERT_EQ(bus->Write(bus->FindOrCreate("M_A"), 1), BusStatus::Ok);
        // A clean answer beforehand ties whatever is reported later to the spoiling.
        ASSERT_EQ(bus->Problem(), "");

        c.spoil(scoped.name(), *bus);
        // An empty text stands for no message at all, so the prefix is left out too.
        const std::string expected =
            c.problem.empty() ? "" : "plant bus " + scoped.name() + c.problem;
        EXPECT_EQ(bus->Problem(), expected);
        // A history without an earlier observation has nothing to compare with and must not change
        // the answer.
        platform::SequenceHistory history;
        EXPECT_EQ(bus->Problem(&history), expected);
    }
}

TEST(PlantBusDamage, AFollowedSequenceNumberMayOnlyGrowAsFastAsWritesCanBeMade) {
    // All three numbers lie below the general limit of 2^48, even 2^40 = 1099511627776, so only
    // the comparison with the history can object. 3001 is 1000 ahead of the 2001 last seen, which
    // other writers could have caused.
    const struct {
        const char* what;
        std::uint64_t poked;  // the sequence number then found, after 2000 writes (2001)
        std::string problem;  // how Problem() starts after "plant bus NAME was damaged: "
    } cases[] = {
        {"grew as much as another process may have written", 3001, ""},
        {"went back", 3, "sequence number went back from 2001 to 3"},
        {"leapt ahead", std::uint64_t{1} << 40, "sequence number 1099511627776 is not plausible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        const std::int32_t ident = bus->FindOrCreate("M_A");
        platform::SequenceHistory history;
        // Gives the history its starting point, the sequence number before any write; the call
        // after the loop moves it on to 2001.
        ASSERT_EQ(bus->Problem(&history), "");
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(bus->Write(ident, i % 256), BusStatus::Ok);
        }
        ASSERT_EQ(bus->Problem(&history), "") << "writes as fast as they can be made";

        PokeSegment(scoped.name(), kSequenceOffset, c.poked);
        const std::string problem = bus->Problem(&history);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(problem.rfind("plant bus " + scoped.name() + " was damaged: " + c.problem, 0),
                      0u)
                << problem;
        }
        // Without a history there is nothing to compare with.
        EXPECT_EQ(bus->Problem(), "");
    }
}

TEST_F(PlantBusTest, WritesStopAtTheSequenceLimitAndLeaveTheValue) {
    const std::int32_t ident = bus_->FindOrCreate("AI_Last");
    ASSERT_EQ(bus_->Write(ident, 5), BusStatus::Ok);
    // Sets the number the next write will take. That write uses 2^48 - 1 and brings the counter to
    // the limit, where the one after it is turned down.
    PokeSegment(scoped_.name(), kSequenceOffset, PlantBus::kSequenceLimit - 1);

    // The last sequence number that fits is an ordinary write, and the last write wins.
    ASSERT_EQ(bus_->Write(ident, -7), BusStatus::Ok);
    BusWrite last;
    ASSERT_EQ(bus_->ReadWrite(PlantBus::kSequenceLimit - 1, &last), RingRead::Ok);
    EXPECT_EQ(last.value, -7);
    std::int32_t value = 0;
    ASSERT_EQ(bus_->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, -7);

    // The refusal has to come before the value is stored: the variable still reads -7, not 9.
    EXPECT_EQ(bus_->Write(ident, 9), BusStatus::Damaged);
    ASSERT_EQ(bus_->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, -7);
    EXPECT_NE(bus_->Problem().find("is not plausible"), std::string::npos);
}

TEST_F(PlantBusTest, SlotsThatCannotHoldAVariableAreToldApart) {
    const struct {
        const char* what;
        // Negative offsets reach the fields stored in front of the name: the width at -1 and the
        // state at -5. Offsets from 0 up change the name itself, so a blank at 1 turns M_Victim
        // into "M Victim". The unterminated case writes one byte more than the longest name has,
        // which covers the terminator's place as well.
        std::ptrdiff_t at;  // from the slot's name
        std::string bytes;
    } cases[] = {
        {"a control character in the name", 2, "\x01"},
        {"a blank in the name", 1, " "},
        {"a name without its terminator", 0, std::string(PlantBus::kMaxNameLength + 1, 'N')},
        {"a width the name does not give", -1, "\x02"},
        {"a state no process writes", -5, "\x07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        // Identifiers are given out in order from 1, so the victim gets 2 and has a sound
        // neighbour on either side to show that the damage stays within its slot.
        ASSERT_EQ(bus->FindOrCreate("M_Before"), 1);
        ASSERT_EQ(bus->FindOrCreate("M_Victim"), 2);
        ASSERT_EQ(bus->FindOrCreate("M_After"), 3);
        // Looked up while the name is still intact, as the search needs it, and kept signed so
        // that a negative offset can be added.
        const auto name = static_cast<std::ptrdiff_t>(SlotNameOffset(scoped.name(), "M_Victim"));
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            PokeSegment(scoped.name(), static_cast<std::size_t>(name + c.at) + i, c.bytes[i]);
        }

        // A marker that no slot holds: a failed call must leave the output as it was.
        std::string described = "untouched";
        // DescribeSlot gives the reason, while Describe answers just yes or no for the same slot.
        EXPECT_EQ(bus->DescribeSlot(2, &described, nullptr), BusStatus::Damaged);
        EXPECT_FALSE(bus->Describe(2, &described, nullptr));
        EXPECT_EQ(described, "untouched");
        for (const std::int32_t ident : {1, 3}) {
            EXPECT_EQ(bus->DescribeSlot(ident, &described, nullptr), BusStatus::Ok);
        }
        // Identifier 4 lies past the last slot handed out, which has to read as unknown and not as
        // damaged.
        EXPECT_EQ(bus->DescribeSlot(4, nullptr, nullptr), BusStatus::UnknownIdentifier);
    }
}

}  // namespace
}  // namespace vokrin_test
