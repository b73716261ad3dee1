// Segments of the plant bus: who may open them, what is refused and left untouched, and how a
// name is removed.

#include "platform/plant/plant_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "plant_bus_fixture.h"
#include "platform/os/shared_memory.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using platform::BusStatus;
using platform::PlantBus;

// Both ways of attaching refuse the segment `name` and say why, naming it.
void ExpectRefused(const std::string& name) {
    // The flag starts at the opposite of the expected answer, so the check proves that Attach set
    // it. The same is done with missing below.
    std::string error;
    bool refused = false;
    EXPECT_EQ(PlantBus::Attach(name, &error, &refused), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // A refused segment does exist, so AttachExisting must answer false here although it returns
    // null. That is how a caller tells an unused name from a foreign segment.
    bool missing = true;
    error.clear();
    EXPECT_EQ(PlantBus::AttachExisting(name, &missing, &error), nullptr);
    EXPECT_FALSE(missing);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

// Creates segment `name` holding exactly `content`, the way another program would, and keeps
// it mapped for as long as the result lives (on Windows the segment vanishes with its last
// handle). Null, with the test failed, when it cannot.
std::unique_ptr<platform::SharedMemory> MakeSegment(const std::string& name,
                                                    const std::string& content) {
    bool created = false;
    std::string error;
    auto memory = platform::SharedMemory::CreateOrOpen(name, content.size(), &created, &error);
    EXPECT_NE(memory, nullptr) << error;
    EXPECT_TRUE(created);
    // The checks above are non-fatal, because ASSERT macros only work in functions returning void.
    // The early return keeps the copy below from using a null mapping or overwriting a segment
    // that was already there.
    if (memory == nullptr || !created) {
        return nullptr;
    }
    std::memcpy(memory->data(), content.data(), content.size());
    return memory;
}

// The system takes the umask's bits away from the mode a creator asks for, so the creating call
// alone does not fix the result. With 0277, for example, a request for 0600 comes out as 0400,
// which has lost the owner's write bit.
TEST(PlantBusSegment, IsCreatedOwnerOnlyWhateverTheUmask) {
    if (!SegmentIsAFile()) {
        GTEST_SKIP() << "Windows has no umask and a file mapping no mode bits; "
                        "IsCreatedForThisUserAlone checks the mapping's access list instead";
    }
    for (const unsigned mask : {0u, 022u, 077u, 0277u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedBus scoped;
        const unsigned previous = SetUmask(mask);
        std::string error;
        auto bus = PlantBus::Attach(scoped.name(), &error);
        // The umask belongs to the whole process. It is put back before the ASSERT, which would
        // leave the test early on failure and let the mask leak into later tests.
        SetUmask(previous);
        ASSERT_NE(bus, nullptr) << error;
        EXPECT_EQ(SegmentMode(scoped.name()), 0600u);

        // The segment is usable by the next process to attach.
        bool refused = true;
        auto again = PlantBus::Attach(scoped.name(), &error, &refused);
        ASSERT_NE(again, nullptr) << error;
        EXPECT_FALSE(refused);
        ASSERT_EQ(again->FindOrCreate("M_Bin"), 1);
        EXPECT_EQ(again->Write(1, 9), BusStatus::Ok);
        std::int32_t value = 0;
        EXPECT_EQ(bus->Read(1, &value), BusStatus::Ok);
        EXPECT_EQ(value, 9);
    }
}

TEST(PlantBusSegment, ForeignSegmentIsRefusedAndLeftUntouched) {
    // A real bus's bytes, to forge near-misses from. The header starts with the 64-bit magic
    // number, then the 32-bit layout version and the 32-bit variable capacity.
    std::string model;
    {
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        model = SegmentBytes(scoped.name());
    }
    ASSERT_GT(model.size(), 16u);
    std::uint64_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t capacity = 0;
    std::memcpy(&magic, model.data(), sizeof magic);
    std::memcpy(&version, model.data() + 8, sizeof version);
    std::memcpy(&capacity, model.data() + 12, sizeof capacity);
    ASSERT_EQ(magic, PlantBus::kMagic) << "the header layout has changed; update this test";
    ASSERT_EQ(version, PlantBus::kLayoutVersion);
    ASSERT_EQ(capacity, PlantBus::kCapacity);

    // The argument's type sets how many bytes are written, so a 32-bit field needs a 32-bit value;
    // a wider one would spill into the next field. Each call works on its own copy of the model.
    const auto withWord = [&model](std::size_t offset, auto word) {
        std::string bytes = model;
        std::memcpy(bytes.data() + offset, &word, sizeof word);
        return bytes;
    };
    std::mt19937 random(20240611);
    std::string garbage(model.size(), '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xff);
    }
    // The first 64 bytes carry an intact magic number, version and capacity, so only the length
    // can give this one away.
    const std::string magicOnly = model.substr(0, 64);

    // Apart from the garbage, the zeroes and the short ones, each case damages one field of a
    // valid bus, so that field alone must cause the refusal. kCapacity + 1 is the first count with
    // no slot behind it, and kSequenceLimit is itself refused. Sequence number 0 is bad because a
    // fresh bus already starts at 1.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage of a bus's size", garbage},
        {"zeroes of a bus's size (a creator that never finished)", std::string(model.size(), '\0')},
        {"four bytes", "VOVR"},
        {"the magic number, but short", magicOnly},
        {"a header that claims another size",
         withWord(24, static_cast<std::uint32_t>(model.size() + 4096))},
        {"another layout version", withWord(8, PlantBus::kLayoutVersion + 1)},
        {"another capacity", withWord(12, PlantBus::kCapacity / 2)},
        // A header of the right kind with counts that no bus reaches.
        {"more variables than slots", withWord(kReservedOffset, PlantBus::kCapacity + 1)},
        {"a sequence number past 48 bits", withWord(kSequenceOffset, PlantBus::kSequenceLimit)},
        {"sequence number 0", withWord(kSequenceOffset, std::uint64_t{0})},
        {"a sequence number of all ones", withWord(kSequenceOffset, ~std::uint64_t{0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        const auto segment = MakeSegment(scoped.name(), c.bytes);
        ASSERT_NE(segment, nullptr);
        ASSERT_TRUE(SegmentHolds(scoped.name(), c.bytes));

        ExpectRefused(scoped.name());

        EXPECT_TRUE(SegmentHolds(scoped.name(), c.bytes)) << "the refused segment was modified";
    }
}

TEST(PlantBusSegment, AMappingRoundedUpToWholePagesIsAccepted) {
    // Windows maps whole pages: an opener sees the bus followed by up to a page of zeroes.
    std::string model;
    std::int32_t ident = 0;
    {
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        ident = bus->FindOrCreate("M_Bin");
        ASSERT_EQ(bus->Write(ident, 7), BusStatus::Ok);
        // The bytes are taken after the write and while the bus is still attached: on Windows the
        // segment would be gone once the last attachment closes.
        model = SegmentBytes(scoped.name());
    }
    ScopedBus scoped;
    // The padding brings the size to a multiple of 4096: a bus of 10000 bytes would get 4096 -
    // 1808 = 2288 zeroes and come to 12288. A bus that already fills whole pages gets one full
    // extra page, so the segment is larger than the bus in either case.
    const auto segment =
        MakeSegment(scoped.name(), model + std::string(4096 - model.size() % 4096, '\0'));
    ASSERT_NE(segment, nullptr);
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    std::int32_t value = 0;
    ASSERT_EQ(bus->Read(bus->Find("M_Bin"), &value), BusStatus::Ok);
    EXPECT_EQ(value, 7);
}

TEST(PlantBusSegment, SegmentOpenToOtherUsersIsRefused) {
    if (!SegmentIsAFile()) {
        GTEST_SKIP()
            << "a file mapping has no mode bits to open up; "
               "SharedMemoryOnWindows.AMappingOthersMayOpenIsRefusedAndOneOfThisUserAloneIsTaken "
               "refuses mappings whose access list lets others in";
    }
    // Each mode adds at least one bit for the group or for others to the owner's 0600. Read access
    // alone is enough for a refusal, as 0640 and 0604 show.
    for (const unsigned mode : {0640u, 0604u, 0660u, 0666u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ScopedBus scoped;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
        }
        // An ASSERT inside a helper returns from the helper alone. The wrapper ends this test too,
        // so that it does not go on with a segment still at 0600.
        ASSERT_NO_FATAL_FAILURE(SetSegmentMode(scoped.name(), mode));
        const std::string before = SegmentBytes(scoped.name());

        ExpectRefused(scoped.name());

        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the refused segment was modified";
        EXPECT_EQ(SegmentMode(scoped.name()), mode);
    }
}

TEST(PlantBusSegment, AttachExistingNeverCreatesAndRemoveKeepsMappingsAlive) {
    ScopedBus scoped;
    bool missing = false;
    std::string error;
    EXPECT_EQ(PlantBus::AttachExisting(scoped.name(), &missing, &error), nullptr);
    EXPECT_TRUE(missing);
    // A failed AttachExisting must leave no empty segment behind, or the next attach would find
    // zeroes and refuse them.
    EXPECT_FALSE(SegmentExists(scoped.name()));

    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t ident = bus->FindOrCreate("M_Bin");
    ASSERT_EQ(bus->Write(ident, 3), BusStatus::Ok);
    auto existing = PlantBus::AttachExisting(scoped.name(), &missing, &error);
    ASSERT_NE(existing, nullptr) << error;
    EXPECT_EQ(existing->Find("M_Bin"), ident);

    if (!SegmentIsAFile()) {
        GTEST_SKIP() << "a file mapping has no name to remove while it is held; "
                        "RemoveSucceedsOnlyWhenNoOneHoldsTheBus checks Remove on Windows";
    }
    bool existed = false;
    EXPECT_TRUE(PlantBus::Remove(scoped.name(), &existed, &error)) << error;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(SegmentExists(scoped.name()));
    // Removing a name that is already gone counts as success, and only existed tells the two
    // results apart.
    EXPECT_TRUE(PlantBus::Remove(scoped.name(), &existed, &error)) << error;
    EXPECT_FALSE(existed);

    // Attachments made before the removal still share their (now nameless) segment ...
    ASSERT_EQ(bus->Write(ident, 4), BusStatus::Ok);
    std::int32_t value = 0;
    EXPECT_EQ(existing->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, 4);
    // ... while the next attach starts a fresh bus.
    auto fresh = AttachBus(scoped.name());
    // The old attachments are still open at this point, so two separate segments live side by
    // side, and M_Bin exists only in the nameless one.
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Find("M_Bin"), 0);
    EXPECT_EQ(fresh->VariableCount(), 0);
}

}  // namespace
}  // namespace vokrin_test
