#include "platform/plant/plant_bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>
#endif

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/shared_memory.h"
#include "test_support.h"

namespace {

using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;
using platform::VariableWidth;
using vokrin_test::ScopedBus;
using vokrin_test::SegmentBytes;
using vokrin_test::SegmentExists;

// Both ways of attaching refuse the segment `name` and say why, naming it.
void ExpectRefused(const std::string& name) {
    std::string error;
    bool refused = false;
    EXPECT_EQ(PlantBus::Attach(name, &error, &refused), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    bool missing = true;
    error.clear();
    EXPECT_EQ(PlantBus::AttachExisting(name, &missing, &error), nullptr);
    EXPECT_FALSE(missing);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

#ifndef _WIN32
mode_t SegmentMode(const std::string& name) {
    using vokrin_test::SegmentPath;
    struct stat st {};
    EXPECT_EQ(::stat(SegmentPath(name).c_str(), &st), 0) << SegmentPath(name);
    return st.st_mode & 07777;
}
#endif

std::unique_ptr<PlantBus> AttachBus(const std::string& name) {
    std::string error;
    auto bus = PlantBus::Attach(name, &error);
    EXPECT_NE(bus, nullptr) << error;
    return bus;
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
    if (memory == nullptr || !created) {
        return nullptr;
    }
    std::memcpy(memory->data(), content.data(), content.size());
    return memory;
}

// Whether segment `name` holds exactly `bytes`. A Windows mapping is seen in whole pages, so
// there the bytes may be followed by zeroes up to the end of their last page.
bool SegmentHolds(const std::string& name, const std::string& bytes) {
    const std::string now = SegmentBytes(name);
#ifdef _WIN32
    return now.size() >= bytes.size() && now.compare(0, bytes.size(), bytes) == 0 &&
           now.find_first_not_of('\0', bytes.size()) == std::string::npos;
#else
    return now == bytes;
#endif
}

// Header fields past the magic number, version and capacity (checked against a real bus by
// HeaderOffsetsAreTheOnesTheseTestsForge): the number of slots handed out and the next
// sequence number.
constexpr std::size_t kReservedOffset = 32;
constexpr std::size_t kSequenceOffset = vokrin_test::kBusSequenceOffset;

// The offset of the stored name of variable `name` (unique in the segment).
std::size_t SlotNameOffset(const std::string& segment, const std::string& name) {
    const std::size_t offset = SegmentBytes(segment).find(name + '\0');
    EXPECT_NE(offset, std::string::npos) << name;
    return offset;
}

// A fresh bus of this test's own, attached.
class PlantBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = AttachBus(scoped_.name());
        ASSERT_NE(bus_, nullptr);
    }

    ScopedBus scoped_;
    std::unique_ptr<PlantBus> bus_;
};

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
    std::int32_t value = -1;
    EXPECT_EQ(bus_->Read(3, &value, &width), BusStatus::Ok);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(width, VariableWidth::UInt8);
}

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
    int index = 0;
    for (const auto& c : cases) {
        // A variable of its own per case; the suffix keeps the prefix that sets the width.
        const std::string name = std::string(c.name) + "#" + std::to_string(index++);
        SCOPED_TRACE(name + " = " + std::to_string(c.value));
        EXPECT_EQ(PlantBus::WidthForName(name), c.width);
        const std::int32_t ident = bus_->FindOrCreate(name);
        ASSERT_NE(ident, 0);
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
    for (std::uint32_t i = 0; i < PlantBus::kCapacity; ++i) {
        BusStatus status = BusStatus::TableFull;
        const std::int32_t ident = bus_->FindOrCreate(nameOf(i), &status);
        ASSERT_EQ(ident, static_cast<std::int32_t>(i + 1)) << nameOf(i);
        ASSERT_EQ(status, BusStatus::Ok);
        ASSERT_EQ(bus_->Write(ident, static_cast<std::int32_t>(i % 256)), BusStatus::Ok);
    }
    const std::uint64_t sequence = bus_->NextSequence();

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
    for (int code = 0; code < PlantBus::kKeyCount; ++code) {
        bus_->SetKey(code, true);
        for (int probe = 0; probe < PlantBus::kKeyCount; ++probe) {
            ASSERT_EQ(other->KeyHeld(probe), probe == code)
                << "held " << code << ", probe " << probe;
        }
        bus_->SetKey(code, false);
        ASSERT_FALSE(other->KeyHeld(code)) << code;
    }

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
        EXPECT_EQ(w.processId, static_cast<std::int32_t>(::getpid()));
        EXPECT_GE(w.timeUs, previousTime);
        EXPECT_LE(w.timeUs, after);
        previousTime = w.timeUs;
    }
    BusWrite w;
    EXPECT_EQ(watcher->ReadWrite(0, &w), RingRead::NotYet);
    EXPECT_EQ(watcher->ReadWrite(first + std::size(writes), &w), RingRead::NotYet);
    EXPECT_EQ(watcher->ReadWrite(UINT64_MAX, &w), RingRead::NotYet);
}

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
    for (std::uint64_t s = first + kExtra; s < end; ++s) {
        ASSERT_EQ(bus_->ReadWrite(s, &w), RingRead::Ok) << s;
        ASSERT_EQ(w.sequence, s);
        ASSERT_EQ(w.value, static_cast<std::int32_t>((s - first) % 256)) << s;
    }
    EXPECT_EQ(bus_->ReadWrite(end, &w), RingRead::NotYet);
}

// ---------------------------------------------------------------------------------------------
// Segments: who may open them, and what is refused.

TEST(PlantBusSegment, IsCreatedOwnerOnlyWhateverTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no umask and a file mapping no mode bits; "
                    "IsCreatedForThisUserAlone checks the mapping's access list instead";
#else
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedBus scoped;
        const mode_t previous = ::umask(mask);
        std::string error;
        auto bus = PlantBus::Attach(scoped.name(), &error);
        ::umask(previous);
        ASSERT_NE(bus, nullptr) << error;
        EXPECT_EQ(SegmentMode(scoped.name()), mode_t{0600});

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
#endif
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
    const std::string magicOnly = model.substr(0, 64);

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
        model = SegmentBytes(scoped.name());
    }
    ScopedBus scoped;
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
#ifdef _WIN32
    GTEST_SKIP()
        << "a file mapping has no mode bits to open up; "
           "SharedMemoryOnWindows.AMappingOthersMayOpenIsRefusedAndOneOfThisUserAloneIsTaken "
           "refuses mappings whose access list lets others in";
#else
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0660}, mode_t{0666}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ScopedBus scoped;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
        }
        ASSERT_EQ(::chmod(vokrin_test::SegmentPath(scoped.name()).c_str(), mode), 0);
        const std::string before = SegmentBytes(scoped.name());

        ExpectRefused(scoped.name());

        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the refused segment was modified";
        EXPECT_EQ(SegmentMode(scoped.name()), mode);
    }
#endif
}

TEST(PlantBusSegment, AttachExistingNeverCreatesAndRemoveKeepsMappingsAlive) {
    ScopedBus scoped;
    bool missing = false;
    std::string error;
    EXPECT_EQ(PlantBus::AttachExisting(scoped.name(), &missing, &error), nullptr);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(SegmentExists(scoped.name()));

    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t ident = bus->FindOrCreate("M_Bin");
    ASSERT_EQ(bus->Write(ident, 3), BusStatus::Ok);
    auto existing = PlantBus::AttachExisting(scoped.name(), &missing, &error);
    ASSERT_NE(existing, nullptr) << error;
    EXPECT_EQ(existing->Find("M_Bin"), ident);

#ifdef _WIN32
    GTEST_SKIP() << "a file mapping has no name to remove while it is held; "
                    "RemoveSucceedsOnlyWhenNoOneHoldsTheBus checks Remove on Windows";
#endif
    bool existed = false;
    EXPECT_TRUE(PlantBus::Remove(scoped.name(), &existed, &error)) << error;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(SegmentExists(scoped.name()));
    EXPECT_TRUE(PlantBus::Remove(scoped.name(), &existed, &error)) << error;
    EXPECT_FALSE(existed);

    // Attachments made before the removal still share their (now nameless) segment ...
    ASSERT_EQ(bus->Write(ident, 4), BusStatus::Ok);
    std::int32_t value = 0;
    EXPECT_EQ(existing->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, 4);
    // ... while the next attach starts a fresh bus.
    auto fresh = AttachBus(scoped.name());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Find("M_Bin"), 0);
    EXPECT_EQ(fresh->VariableCount(), 0);
}

#ifdef _WIN32
// ---------------------------------------------------------------------------------------------
// Windows: who may open a segment is said by its security descriptor, and a segment lasts only
// while some process holds it.

// The SID of the account this process runs as; empty when it cannot be read.
std::vector<unsigned char> ThisUsersSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!read) {
        return {};
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* first = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(first, first + ::GetLengthSid(sid));
}

TEST(PlantBusSegment, IsCreatedForThisUserAlone) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->Created());

    const std::wstring mapping =
        L"Local\\" + std::wstring(scoped.name().begin(), scoped.name().end());
    HANDLE handle = ::OpenFileMappingW(READ_CONTROL, FALSE, mapping.c_str());
    ASSERT_NE(handle, nullptr) << "error " << ::GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = ::GetSecurityInfo(handle, SE_KERNEL_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    ::CloseHandle(handle);
    ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
    const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> freeDescriptor(descriptor, ::LocalFree);

    std::vector<unsigned char> user = ThisUsersSid();
    ASSERT_FALSE(user.empty());
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(::EqualSid(owner, user.data())) << "owned by another account";

    // Protected: nothing is inherited from the namespace's own access list.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    ASSERT_NE(dacl, nullptr) << "a null access list lets everyone in";
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    ASSERT_EQ(static_cast<const ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_TRUE(::EqualSid(&allowed->SidStart, user.data())) << "access granted to another SID";
}

TEST(PlantBusLifetime, ABusLastsOnlyWhileSomethingHoldsIt) {
    EXPECT_FALSE(PlantBus::OutlivesItsHolders());
    const struct {
        const char* what;
        bool held;  // a BusHolder keeps the bus from before the first attach to the end
    } cases[] = {
        {"attached and released", false},
        {"kept by a holder meanwhile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        std::unique_ptr<vokrin_test::BusHolder> holder;
        if (c.held) {
            holder = std::make_unique<vokrin_test::BusHolder>(scoped.name());
        }
        std::int32_t ident = 0;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            EXPECT_EQ(bus->Created(), !c.held);
            ident = bus->FindOrCreate("AI_Kept");
            ASSERT_EQ(bus->Write(ident, -12), BusStatus::Ok);
            bus->SetKey('K', true);
        }
        EXPECT_EQ(SegmentExists(scoped.name()), c.held);

        auto next = AttachBus(scoped.name());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Created(), !c.held);
        EXPECT_EQ(next->Find("AI_Kept"), c.held ? ident : 0);
        EXPECT_EQ(next->VariableCount(), c.held ? 1 : 0);
        std::int32_t value = 0;
        EXPECT_EQ(next->Read(ident, &value), c.held ? BusStatus::Ok : BusStatus::UnknownIdentifier);
        EXPECT_EQ(value, c.held ? -12 : 0);
        EXPECT_EQ(next->KeyHeld('K'), c.held);
        EXPECT_EQ(next->NextSequence(), c.held ? 2u : 1u);
    }
}

TEST(PlantBusLifetime, RemoveSucceedsOnlyWhenNoOneHoldsTheBus) {
    const struct {
        const char* what;
        bool attached;  // the bus was attached, written and released before Remove
        bool held;      // a BusHolder keeps it across Remove
    } cases[] = {
        {"never attached", false, false},
        {"attached and released", true, false},
        {"held by another holder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        std::unique_ptr<vokrin_test::BusHolder> holder;
        if (c.held) {
            holder = std::make_unique<vokrin_test::BusHolder>(scoped.name());
        }
        if (c.attached) {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 6), BusStatus::Ok);
        }

        bool existed = !c.held;
        std::string error;
        const bool removed = PlantBus::Remove(scoped.name(), &existed, &error);
        if (!c.held) {
            EXPECT_TRUE(removed) << error;
            EXPECT_FALSE(existed);
            EXPECT_FALSE(SegmentExists(scoped.name()));
            continue;
        }
        EXPECT_FALSE(removed);
        EXPECT_NE(error.find(scoped.name()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The holder's bus is untouched, and the next attach shares it.
        auto next = AttachBus(scoped.name());
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(next->Created());
        std::int32_t value = 0;
        EXPECT_EQ(next->Read(next->Find("M_Bin"), &value), BusStatus::Ok);
        EXPECT_EQ(value, 6);
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Segments spoiled after attaching: Problem() says what happened, and nothing crashes.

TEST_F(PlantBusTest, HeaderOffsetsAreTheOnesTheseTestsForge) {
    ASSERT_EQ(bus_->Write(bus_->FindOrCreate("M_A"), 1), BusStatus::Ok);
    ASSERT_NE(bus_->FindOrCreate("M_B"), 0);
    const std::string bytes = SegmentBytes(scoped_.name());
    std::uint32_t reserved = 0;
    std::uint64_t sequence = 0;
    std::memcpy(&reserved, bytes.data() + kReservedOffset, sizeof reserved);
    std::memcpy(&sequence, bytes.data() + kSequenceOffset, sizeof sequence);
    EXPECT_EQ(reserved, 2u);
    EXPECT_EQ(sequence, bus_->NextSequence());
}

TEST(PlantBusDamage, ProblemSaysHowTheSegmentWasSpoiled) {
#ifndef _WIN32
    // The size of a bus's segment, for the cases that change it.
    std::size_t size = 0;
    {
        ScopedBus scoped;
        ASSERT_NE(AttachBus(scoped.name()), nullptr);
        size = SegmentBytes(scoped.name()).size();
    }
    const auto removeBus = [](const std::string& name, PlantBus&) {
        bool existed = false;
        std::string error;
        ASSERT_TRUE(PlantBus::Remove(name, &existed, &error)) << error;
    };
    const auto resize = [](const std::string& name, std::size_t bytes) {
        ASSERT_EQ(::truncate(vokrin_test::SegmentPath(name).c_str(), static_cast<off_t>(bytes)), 0);
    };
#endif
    const struct {
        const char* what;
        std::function<void(const std::string& name, PlantBus& bus)> spoil;
        std::string problem;  // after "plant bus NAME"
    } cases[] = {
        {"nothing", [](const std::string&, PlantBus&) {}, ""},
#ifndef _WIN32
        // Not on Windows: a file mapping can be neither removed nor resized while a process
        // holds it, as the bus under test does.
        {"removed", removeBus, " was removed (vokrin-plant reset?)"},
        {"removed and created anew",
         [&](const std::string& name, PlantBus& bus) {
             removeBus(name, bus);
             ASSERT_NE(AttachBus(name), nullptr);
         },
         " was removed and created anew (vokrin-plant reset?)"},
        {"truncated", [&](const std::string& name, PlantBus&) { resize(name, 100); },
         " was truncated to 100 bytes"},
        {"truncated, touched, and given its size back",
         [&](const std::string& name, PlantBus& bus) {
             resize(name, 0);
             EXPECT_EQ(bus.Find("M_A"), 0);  // the tables lie past the end: read as empty
             resize(name, size);
         },
         " was truncated while in use (now " + std::to_string(size) + " bytes)"},
        {"grown", [&](const std::string& name, PlantBus&) { resize(name, size + 4096); },
         " was resized to " + std::to_string(size + 4096) + " bytes (it had " +
             std::to_string(size) + ")"},
#endif
        {"magic number overwritten",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, 0, std::uint64_t{42});
         },
         " was damaged: magic number overwritten"},
        {"layout version overwritten",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, 8, std::uint32_t{7});
         },
         " was damaged: layout version overwritten (now 7)"},
        {"capacity overwritten",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, 12, std::uint32_t{1});
         },
         " was damaged: table sizes overwritten"},
        {"variable count overwritten",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, kReservedOffset, std::uint32_t{9000});
         },
         " was damaged: variable count 9000 exceeds the capacity 8192"},
        {"sequence number past 48 bits",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, kSequenceOffset, PlantBus::kSequenceLimit + 5);
         },
         " was damaged: sequence number 281474976710661 is not plausible"},
        {"sequence number 0",
         [](const std::string& name, PlantBus&) {
             vokrin_test::PokeSegment(name, kSequenceOffset, std::uint64_t{0});
         },
         " was damaged: sequence number 0 is not plausible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        ASSERT_EQ(bus->Write(bus->FindOrCreate("M_A"), 1), BusStatus::Ok);
        ASSERT_EQ(bus->Problem(), "");

        c.spoil(scoped.name(), *bus);
        const std::string expected =
            c.problem.empty() ? "" : "plant bus " + scoped.name() + c.problem;
        EXPECT_EQ(bus->Problem(), expected);
        platform::SequenceHistory history;
        EXPECT_EQ(bus->Problem(&history), expected);
    }
}

TEST(PlantBusDamage, AFollowedSequenceNumberMayOnlyGrowAsFastAsWritesCanBeMade) {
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
        ASSERT_EQ(bus->Problem(&history), "");
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(bus->Write(ident, i % 256), BusStatus::Ok);
        }
        ASSERT_EQ(bus->Problem(&history), "") << "writes as fast as they can be made";

        vokrin_test::PokeSegment(scoped.name(), kSequenceOffset, c.poked);
        const std::string problem = bus->Problem(&history);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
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
    vokrin_test::PokeSegment(scoped_.name(), kSequenceOffset, PlantBus::kSequenceLimit - 1);

    // The last sequence number that fits is an ordinary write, and the last write wins.
    ASSERT_EQ(bus_->Write(ident, -7), BusStatus::Ok);
    BusWrite last;
    ASSERT_EQ(bus_->ReadWrite(PlantBus::kSequenceLimit - 1, &last), RingRead::Ok);
    EXPECT_EQ(last.value, -7);
    std::int32_t value = 0;
    ASSERT_EQ(bus_->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, -7);

    EXPECT_EQ(bus_->Write(ident, 9), BusStatus::Damaged);
    ASSERT_EQ(bus_->Read(ident, &value), BusStatus::Ok);
    EXPECT_EQ(value, -7);
    EXPECT_NE(bus_->Problem().find("is not plausible"), std::string::npos);
}

TEST_F(PlantBusTest, SlotsThatCannotHoldAVariableAreToldApart) {
    const struct {
        const char* what;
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
        ASSERT_EQ(bus->FindOrCreate("M_Before"), 1);
        ASSERT_EQ(bus->FindOrCreate("M_Victim"), 2);
        ASSERT_EQ(bus->FindOrCreate("M_After"), 3);
        const auto name = static_cast<std::ptrdiff_t>(SlotNameOffset(scoped.name(), "M_Victim"));
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            vokrin_test::PokeSegment(scoped.name(), static_cast<std::size_t>(name + c.at) + i,
                                     c.bytes[i]);
        }

        std::string described = "untouched";
        EXPECT_EQ(bus->DescribeSlot(2, &described, nullptr), BusStatus::Damaged);
        EXPECT_FALSE(bus->Describe(2, &described, nullptr));
        EXPECT_EQ(described, "untouched");
        for (const std::int32_t ident : {1, 3}) {
            EXPECT_EQ(bus->DescribeSlot(ident, &described, nullptr), BusStatus::Ok);
        }
        EXPECT_EQ(bus->DescribeSlot(4, nullptr, nullptr), BusStatus::UnknownIdentifier);
    }
}

// ---------------------------------------------------------------------------------------------
// Several threads at once, each with an attachment of its own as separate processes have.

TEST(PlantBusConcurrency, LastValueIsTheLastRingWriteWhenThreadsShareAVariable) {
    // Many short rounds in which every thread writes the shared variable at the same moment:
    // the writes that race are each round's last ones, which decide the value left behind.
    constexpr int kThreads = 4;
    constexpr int kWritesEach = 2;
    constexpr int kRounds = 2000;  // kRounds * kThreads * kWritesEach distinct 16-bit values
    ScopedBus scoped;
    std::vector<std::unique_ptr<PlantBus>> buses;
    for (int t = 0; t < kThreads; ++t) {
        buses.push_back(AttachBus(scoped.name()));
        ASSERT_NE(buses.back(), nullptr);
    }
    const std::int32_t ident = buses[0]->FindOrCreate("AI_Shared");
    ASSERT_NE(ident, 0);

    std::atomic<int> round{-1};
    std::atomic<int> finished{0};  // thread-rounds completed, over all rounds
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PlantBus& bus = *buses[static_cast<std::size_t>(t)];
            for (int r = 0; r < kRounds; ++r) {
                while (round.load(std::memory_order_acquire) < r) {
                    std::this_thread::yield();
                }
                for (int k = 0; k < kWritesEach; ++k) {
                    const int value = ((r * kThreads) + t) * kWritesEach + k;
                    EXPECT_EQ(bus.Write(ident, value % 32768), BusStatus::Ok);
                }
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    int wrong = 0;
    std::string first;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) < (r + 1) * kThreads) {
            std::this_thread::yield();
        }
        BusWrite last;
        std::int32_t value = -1;
        if (buses[0]->ReadWrite(buses[0]->NextSequence() - 1, &last) != RingRead::Ok ||
            last.identifier != ident || buses[1]->Read(ident, &value) != BusStatus::Ok ||
            value != last.value) {
            if (wrong++ == 0) {
                first = "round " + std::to_string(r) + ": value " + std::to_string(value) +
                        ", last write " + std::to_string(last.sequence) + " of " +
                        std::to_string(last.value);
            }
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0) << "first: " << first;
}

TEST(PlantBusConcurrency, RacingCreatorsAgreeOnOneIdentifierPerName) {
    // Round by round, every thread creates the same new name at the same moment.
    constexpr int kThreads = 4;
    constexpr int kNames = 500;
    ScopedBus scoped;
    std::vector<std::unique_ptr<PlantBus>> buses;
    for (int t = 0; t < kThreads; ++t) {
        buses.push_back(AttachBus(scoped.name()));
        ASSERT_NE(buses.back(), nullptr);
    }
    std::vector<std::vector<std::int32_t>> seen(kThreads, std::vector<std::int32_t>(kNames));
    std::atomic<int> round{-1};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto thread = static_cast<std::size_t>(t);
            for (int n = 0; n < kNames; ++n) {
                while (round.load(std::memory_order_acquire) < n) {
                    std::this_thread::yield();
                }
                seen[thread][static_cast<std::size_t>(n)] =
                    buses[thread]->FindOrCreate("N_" + std::to_string(n));
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    for (int n = 0; n < kNames; ++n) {
        round.store(n, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) < (n + 1) * kThreads) {
            std::this_thread::yield();
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }

    auto fresh = AttachBus(scoped.name());
    ASSERT_NE(fresh, nullptr);
    std::set<std::int32_t> distinct;
    for (int n = 0; n < kNames; ++n) {
        const std::string name = "N_" + std::to_string(n);
        const std::int32_t ident = seen[0][static_cast<std::size_t>(n)];
        ASSERT_NE(ident, 0) << name;
        for (int t = 1; t < kThreads; ++t) {
            ASSERT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)], ident)
                << name << " in thread " << t;
        }
        EXPECT_EQ(fresh->Find(name), ident) << name;
        std::string described;
        ASSERT_TRUE(fresh->Describe(ident, &described, nullptr)) << name;
        EXPECT_EQ(described, name);
        distinct.insert(ident);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
    // Slots lost to a race are never described, so the table lists each name once.
    int described = 0;
    for (std::int32_t ident = 1; ident <= fresh->VariableCount(); ++ident) {
        described += fresh->Describe(ident, nullptr, nullptr) ? 1 : 0;
    }
    EXPECT_EQ(described, kNames);
}

}  // namespace
