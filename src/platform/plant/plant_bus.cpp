#include "platform/plant/plant_bus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

namespace platform {
namespace {

constexpr std::uint32_t kBucketCount = 2 * PlantBus::kCapacity;  // power of two, load <= 1/2
static_assert((kBucketCount & (kBucketCount - 1)) == 0);

// Slot states.
constexpr std::uint32_t kSlotFree = 0;       // not handed out, or being filled in
constexpr std::uint32_t kSlotPublished = 1;  // a variable lives here
constexpr std::uint32_t kSlotLost = 2;  // filled in, but another process created the name first

// A variable's value word: the low 16 bits hold the value (one byte or a 16-bit signed value),
// the upper 48 bits the sequence number of the write that set it. A write stores itself only
// if no later write has already done so, so the value left in a variable is always that of
// the last write in the ring's order, even when several processes write it at once.
constexpr unsigned kValueBits = 16;
constexpr std::uint64_t kValueMask = (std::uint64_t{1} << kValueBits) - 1;

struct alignas(64) Slot {
    std::atomic<std::uint64_t> word;
    std::atomic<std::uint32_t> state;
    std::uint8_t width{};  // a VariableWidth
    char name[PlantBus::kMaxNameLength + 1]{};
};

// One ring entry, published with a sequence lock: `stamp` is 2*seq+1 while entry `seq` is being
// written and 2*seq+2 once it is complete.
struct alignas(32) RingEntry {
    std::atomic<std::uint64_t> stamp;
    std::atomic<std::int64_t> timeUs;
    std::atomic<std::int32_t> processId;
    std::atomic<std::int32_t> identifier;
    std::atomic<std::int32_t> value;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the plant bus needs lock-free 64-bit atomics to be shared between processes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

std::uint32_t Hash(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

struct PlantBus::Layout {
    std::atomic<std::uint64_t> magic;  // written last by the creator
    std::uint32_t layoutVersion{};
    std::uint32_t capacity{};
    std::uint32_t ringSize{};
    std::uint32_t bucketCount{};
    std::uint64_t segmentSize{};
    std::atomic<std::uint32_t> reserved;  // slots handed out so far, at most the capacity
    std::atomic<std::uint64_t> nextSequence;
    std::atomic<std::uint32_t> keys[kKeyCount];
    std::atomic<std::uint32_t> buckets[kBucketCount];  // slot + 1, or 0 for an empty bucket
    Slot slots[kCapacity];
    RingEntry ring[kRingSize];
};

std::string PlantBus::SegmentName() {
    const auto fromEnvironment = EnvironmentVariable(kNameVariable);
    if (fromEnvironment && !fromEnvironment->empty()) {
        return *fromEnvironment;
    }
    return kDefaultName;
}

std::unique_ptr<PlantBus> PlantBus::Attach(const std::string& name, std::string* error,
                                           bool* refused) {
    if (refused != nullptr) {
        *refused = false;
    }
    bool created = false;
    auto memory = SharedMemory::CreateOrOpen(name, sizeof(Layout), &created, error, refused);
    if (!memory) {
        return nullptr;
    }
    return Check(std::move(memory), created, name, error, refused);
}

std::unique_ptr<PlantBus> PlantBus::AttachExisting(const std::string& name, bool* missing,
                                                   std::string* error) {
    auto memory = SharedMemory::OpenExisting(name, missing, error);
    if (!memory) {
        return nullptr;
    }
    return Check(std::move(memory), false, name, error, nullptr);
}

namespace {

// What is wrong with the counts of an otherwise sound header (magic number, version and table
// sizes checked): empty when nothing is. The sequence number must fit its 48 bits in a value
// word, or "last write wins" no longer holds; the slots handed out never exceed the capacity.
std::string CountFault(const PlantBus::Layout& layout) {
    const std::uint32_t reserved = layout.reserved.load(std::memory_order_acquire);
    if (reserved > PlantBus::kCapacity) {
        return "variable count " + std::to_string(reserved) + " exceeds the capacity " +
               std::to_string(PlantBus::kCapacity);
    }
    const std::uint64_t sequence = layout.nextSequence.load(std::memory_order_acquire);
    if (sequence == 0 || sequence >= PlantBus::kSequenceLimit) {
        return "sequence number " + std::to_string(sequence) + " is not plausible";
    }
    return {};
}

bool TableSizesMatch(const PlantBus::Layout& layout, std::size_t layoutSize) {
    return layout.capacity == PlantBus::kCapacity && layout.ringSize == PlantBus::kRingSize &&
           layout.bucketCount == kBucketCount && layout.segmentSize == layoutSize;
}

}  // namespace

std::unique_ptr<PlantBus> PlantBus::Check(std::unique_ptr<SharedMemory> memory, bool created,
                                          const std::string& name, std::string* error,
                                          bool* refused) {
    if (created) {
        auto* layout = new (memory->data()) Layout();
        layout->layoutVersion = kLayoutVersion;
        layout->capacity = kCapacity;
        layout->ringSize = kRingSize;
        layout->bucketCount = kBucketCount;
        layout->segmentSize = sizeof(Layout);
        layout->nextSequence.store(1, std::memory_order_relaxed);
        layout->magic.store(kMagic, std::memory_order_release);
        return std::unique_ptr<PlantBus>(new PlantBus(std::move(memory), name, true));
    }
    // Where the bus ends with its last holder, there is no name to remove: the holders must end.
    const std::string advice = SharedMemory::OutlivesItsHolders()
                                   ? " (remove it with 'vokrin-plant reset')"
                                   : " (end the programs that hold it open)";
    auto refuse = [&](const std::string& why) -> std::unique_ptr<PlantBus> {
        *error = "shared memory " + name + " is not a plant bus of layout version " +
                 std::to_string(kLayoutVersion) + " (" + why + "); refused" + advice;
        if (refused != nullptr) {
            *refused = true;
        }
        return nullptr;
    };
    if (memory->size() < sizeof(std::uint64_t)) {
        return refuse("segment of " + std::to_string(memory->size()) + " bytes");
    }
    // A creator may still be filling in the header: give it a moment.
    const auto* magic = static_cast<const std::atomic<std::uint64_t>*>(memory->data());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (magic->load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (magic->load(std::memory_order_acquire) != kMagic) {
        return refuse("wrong magic number");
    }
    // Windows maps whole pages, so a mapping may be larger than the layout; the header's own
    // size field pins the layout exactly.
    if (memory->size() < sizeof(Layout)) {
        return refuse("segment of " + std::to_string(memory->size()) + " bytes, expected " +
                      std::to_string(sizeof(Layout)));
    }
    const auto* layout = static_cast<const Layout*>(memory->data());
    if (layout->layoutVersion != kLayoutVersion) {
        return refuse("layout version " + std::to_string(layout->layoutVersion));
    }
    if (!TableSizesMatch(*layout, sizeof(Layout))) {
        return refuse("table sizes differ");
    }
    const std::string fault = CountFault(*layout);
    if (!fault.empty()) {
        *error =
            "shared memory " + name + " is a damaged plant bus (" + fault + "); refused" + advice;
        if (refused != nullptr) {
            *refused = true;
        }
        return nullptr;
    }
    return std::unique_ptr<PlantBus>(new PlantBus(std::move(memory), name, false));
}

bool PlantBus::Remove(const std::string& name, bool* existed, std::string* error) {
    return SharedMemory::Remove(name, existed, error);
}

PlantBus::PlantBus(std::unique_ptr<SharedMemory> memory, std::string name, bool created)
    : memory_(std::move(memory)),
      layout_(static_cast<Layout*>(memory_->data())),
      name_(std::move(name)),
      processId_(CurrentProcessId()),
      created_(created) {}

bool PlantBus::OutlivesItsHolders() {
    return SharedMemory::OutlivesItsHolders();
}

PlantBus::~PlantBus() = default;

VariableWidth PlantBus::WidthForName(std::string_view name) {
    return name.substr(0, 3) == "AI_" ? VariableWidth::Int16 : VariableWidth::UInt8;
}

bool PlantBus::FitsWidth(VariableWidth width, std::int64_t value) {
    if (width == VariableWidth::Int16) {
        return value >= -32768 && value <= 32767;
    }
    return value >= 0 && value <= 255;
}

bool PlantBus::IsValidVariableName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f;
    });
}

namespace {

bool NameEquals(const Slot& slot, std::string_view name) {
    const std::size_t length = ::strnlen(slot.name, sizeof slot.name);
    return length == name.size() && std::memcmp(slot.name, name.data(), length) == 0;
}

// The slot behind an identifier, or null when no published variable has it.
const Slot* SlotOf(const PlantBus::Layout& layout, std::int32_t identifier) {
    if (identifier < 1 || static_cast<std::uint32_t>(identifier) > PlantBus::kCapacity) {
        return nullptr;
    }
    const auto index = static_cast<std::uint32_t>(identifier - 1);
    if (index >= layout.reserved.load(std::memory_order_acquire)) {
        return nullptr;
    }
    const Slot& slot = layout.slots[index];
    if (slot.state.load(std::memory_order_acquire) != kSlotPublished) {
        return nullptr;
    }
    return &slot;
}

// The width byte comes from shared memory: anything but Int16 counts as one byte.
VariableWidth WidthOfSlot(const Slot& slot) {
    return slot.width == static_cast<std::uint8_t>(VariableWidth::Int16) ? VariableWidth::Int16
                                                                         : VariableWidth::UInt8;
}

std::int32_t DecodeValue(const Slot& slot, std::uint64_t word) {
    const auto raw = static_cast<std::uint16_t>(word & kValueMask);
    if (WidthOfSlot(slot) == VariableWidth::Int16) {
        return static_cast<std::int16_t>(raw);
    }
    return raw & 0xff;
}

}  // namespace

std::int32_t PlantBus::Find(std::string_view name) const {
    if (!IsValidVariableName(name)) {
        return 0;
    }
    const std::uint32_t start = Hash(name);
    for (std::uint32_t probe = 0; probe < kBucketCount; ++probe) {
        const std::uint32_t b =
            layout_->buckets[(start + probe) & (kBucketCount - 1)].load(std::memory_order_acquire);
        if (b == 0) {
            return 0;
        }
        if (b <= kCapacity && NameEquals(layout_->slots[b - 1], name)) {
            return static_cast<std::int32_t>(b);
        }
    }
    return 0;
}

std::int32_t PlantBus::FindOrCreate(std::string_view name, BusStatus* status) {
    auto fail = [status](BusStatus why) {
        if (status != nullptr) {
            *status = why;
        }
        return 0;
    };
    if (!IsValidVariableName(name)) {
        return fail(BusStatus::InvalidName);
    }
    if (status != nullptr) {
        *status = BusStatus::Ok;
    }
    const std::uint32_t start = Hash(name);
    std::uint32_t mine = 0;  // slot + 1 of the slot this call filled in, 0 for none yet
    for (std::uint32_t probe = 0; probe < kBucketCount; ++probe) {
        auto& bucket = layout_->buckets[(start + probe) & (kBucketCount - 1)];
        std::uint32_t b = bucket.load(std::memory_order_acquire);
        if (b == 0) {
            if (mine == 0) {
                // Hand out a slot and fill it in before it becomes reachable through a bucket.
                std::uint32_t r = layout_->reserved.load(std::memory_order_relaxed);
                do {
                    if (r >= kCapacity) {
                        return fail(BusStatus::TableFull);
                    }
                } while (
                    !layout_->reserved.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel));
                Slot& slot = layout_->slots[r];
                std::memset(slot.name, 0, sizeof slot.name);
                std::memcpy(slot.name, name.data(), name.size());
                slot.width = static_cast<std::uint8_t>(WidthForName(name));
                slot.word.store(0, std::memory_order_relaxed);
                slot.state.store(kSlotPublished, std::memory_order_release);
                mine = r + 1;
            }
            if (bucket.compare_exchange_strong(b, mine, std::memory_order_acq_rel)) {
                return static_cast<std::int32_t>(mine);
            }
            // Another process took this bucket first; `b` now holds its slot.
        }
        if (b <= kCapacity && NameEquals(layout_->slots[b - 1], name)) {
            if (mine != 0) {
                // The same name was created concurrently elsewhere; ours is never reachable.
                layout_->slots[mine - 1].state.store(kSlotLost, std::memory_order_release);
            }
            return static_cast<std::int32_t>(b);
        }
    }
    if (mine != 0) {
        layout_->slots[mine - 1].state.store(kSlotLost, std::memory_order_release);
    }
    return fail(BusStatus::TableFull);
}

BusStatus PlantBus::Read(std::int32_t identifier, std::int32_t* value, VariableWidth* width) const {
    const Slot* slot = SlotOf(*layout_, identifier);
    if (slot == nullptr) {
        return BusStatus::UnknownIdentifier;
    }
    *value = DecodeValue(*slot, slot->word.load(std::memory_order_acquire));
    if (width != nullptr) {
        *width = WidthOfSlot(*slot);
    }
    return BusStatus::Ok;
}

BusStatus PlantBus::Write(std::int32_t identifier, std::int32_t value) {
    const Slot* found = SlotOf(*layout_, identifier);
    if (found == nullptr) {
        return BusStatus::UnknownIdentifier;
    }
    if (!FitsWidth(WidthOfSlot(*found), value)) {
        return BusStatus::OutOfRange;
    }
    Slot& slot = layout_->slots[identifier - 1];
    const std::uint64_t sequence = layout_->nextSequence.fetch_add(1, std::memory_order_acq_rel);
    if (sequence == 0 || sequence >= kSequenceLimit) {
        return BusStatus::Damaged;  // it would not fit the value word
    }

    const std::uint64_t word =
        (sequence << kValueBits) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(value)));
    std::uint64_t current = slot.word.load(std::memory_order_relaxed);
    while ((current >> kValueBits) < sequence &&
           !slot.word.compare_exchange_weak(current, word, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }

    // Claim the ring entry: only from a completed write older than this one. A writer that was
    // stalled for a whole lap finds a newer write there and leaves it alone (its own write is
    // then lost to watchers, who report it missed), so a published entry never goes back to an
    // older one and two writers never fill one entry at once. An entry left half-written by a
    // writer that died is taken over once it is two laps old.
    RingEntry& entry = layout_->ring[sequence % kRingSize];
    const std::uint64_t mine = 2 * sequence + 1;
    std::uint64_t stamp = entry.stamp.load(std::memory_order_relaxed);
    for (;;) {
        const bool complete = stamp % 2 == 0;
        const bool abandoned = !complete && stamp + 4 * std::uint64_t{kRingSize} <= mine;
        if (stamp >= mine || (!complete && !abandoned)) {
            return BusStatus::Ok;
        }
        if (entry.stamp.compare_exchange_weak(stamp, mine, std::memory_order_relaxed)) {
            break;
        }
    }
    entry.timeUs.store(MonotonicMicroseconds(), std::memory_order_release);
    entry.processId.store(processId_, std::memory_order_release);
    entry.identifier.store(identifier, std::memory_order_release);
    entry.value.store(value, std::memory_order_release);
    entry.stamp.store(2 * sequence + 2, std::memory_order_release);
    return BusStatus::Ok;
}

bool PlantBus::Describe(std::int32_t identifier, std::string* name, VariableWidth* width) const {
    return DescribeSlot(identifier, name, width) == BusStatus::Ok;
}

BusStatus PlantBus::DescribeSlot(std::int32_t identifier, std::string* name,
                                 VariableWidth* width) const {
    if (identifier < 1 || identifier > VariableCount()) {
        return BusStatus::UnknownIdentifier;
    }
    const Slot& slot = layout_->slots[identifier - 1];
    const std::uint32_t state = slot.state.load(std::memory_order_acquire);
    if (state == kSlotFree || state == kSlotLost) {
        return BusStatus::UnknownIdentifier;
    }
    const std::string_view stored(slot.name, ::strnlen(slot.name, sizeof slot.name));
    if (state != kSlotPublished || !IsValidVariableName(stored) ||
        slot.width != static_cast<std::uint8_t>(WidthForName(stored))) {
        return BusStatus::Damaged;
    }
    if (name != nullptr) {
        name->assign(stored);
    }
    if (width != nullptr) {
        *width = WidthOfSlot(slot);
    }
    return BusStatus::Ok;
}

std::int32_t PlantBus::VariableCount() const {
    return static_cast<std::int32_t>(
        std::min(layout_->reserved.load(std::memory_order_acquire), kCapacity));
}

void PlantBus::SetKey(int code, bool held) {
    if (code >= 0 && code < kKeyCount) {
        layout_->keys[code].store(held ? 1u : 0u, std::memory_order_release);
    }
}

bool PlantBus::KeyHeld(int code) const {
    return code >= 0 && code < kKeyCount &&
           layout_->keys[code].load(std::memory_order_acquire) != 0;
}

std::uint64_t PlantBus::NextSequence() const {
    return layout_->nextSequence.load(std::memory_order_acquire);
}

std::string PlantBus::DamageText(const std::string& what) const {
    return "plant bus " + name_ + " was damaged: " + what;
}

std::string PlantBus::Problem(SequenceHistory* history) const {
    const std::string bus = "plant bus " + name_;
    const SegmentState state = memory_->Inspect();
    if (state.replaced) {
        return bus + " was removed and created anew (vokrin-plant reset?)";
    }
    if (state.removed) {
        return bus + " was removed (vokrin-plant reset?)";
    }
    if (state.size < memory_->size()) {
        return bus + " was truncated to " + std::to_string(state.size) + " bytes";
    }
    if (state.faulted) {
        return bus + " was truncated while in use (now " + std::to_string(state.size) + " bytes)";
    }
    if (layout_->magic.load(std::memory_order_acquire) != kMagic) {
        return DamageText("magic number overwritten");
    }
    if (layout_->layoutVersion != kLayoutVersion) {
        return DamageText("layout version overwritten (now " +
                          std::to_string(layout_->layoutVersion) + ")");
    }
    if (!TableSizesMatch(*layout_, sizeof(Layout))) {
        return DamageText("table sizes overwritten");
    }
    const std::string fault = CountFault(*layout_);
    if (!fault.empty()) {
        return DamageText(fault);
    }
    if (history != nullptr) {
        // Writes take tens of nanoseconds each; one a nanosecond, over the time since the last
        // check and a millisecond more, is beyond any machine.
        constexpr std::uint64_t kWritesPerUs = 1000;
        const std::uint64_t sequence = NextSequence();
        const std::int64_t now = MonotonicMicroseconds();
        if (history->sequence != 0) {
            const auto elapsedUs =
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, now - history->timeUs));
            if (sequence < history->sequence) {
                return DamageText("sequence number went back from " +
                                  std::to_string(history->sequence) + " to " +
                                  std::to_string(sequence));
            }
            if (sequence - history->sequence > (elapsedUs + 1000) * kWritesPerUs) {
                return DamageText("sequence number " + std::to_string(sequence) +
                                  " is not plausible (it was " + std::to_string(history->sequence) +
                                  ", " + std::to_string(elapsedUs / 1000) + " ms earlier)");
            }
        }
        history->sequence = sequence;
        history->timeUs = now;
    }
    if (state.size > memory_->size()) {
        return bus + " was resized to " + std::to_string(state.size) + " bytes (it had " +
               std::to_string(memory_->size()) + ")";
    }
    return {};
}

RingRead PlantBus::ReadWrite(std::uint64_t sequence, BusWrite* out) const {
    if (sequence == 0 || sequence >= NextSequence()) {
        return RingRead::NotYet;
    }
    const RingEntry& entry = layout_->ring[sequence % kRingSize];
    const std::uint64_t complete = 2 * sequence + 2;
    const std::uint64_t before = entry.stamp.load(std::memory_order_acquire);
    if (before < complete) {
        return RingRead::NotYet;
    }
    if (before > complete) {
        return RingRead::Overwritten;
    }
    BusWrite write;
    write.sequence = sequence;
    write.timeUs = entry.timeUs.load(std::memory_order_acquire);
    write.processId = entry.processId.load(std::memory_order_acquire);
    write.identifier = entry.identifier.load(std::memory_order_acquire);
    write.value = entry.value.load(std::memory_order_acquire);
    if (entry.stamp.load(std::memory_order_relaxed) != complete) {
        return RingRead::Overwritten;
    }
    *out = write;
    return RingRead::Ok;
}

}  // namespace platform
