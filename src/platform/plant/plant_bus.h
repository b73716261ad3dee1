#pragma once

// The built-in plant bus: a shared-memory segment that stands in for the plant control
// system's variable library. Several processes map it at once (the panel, `vokrin-plant`,
// tests); every operation is lock-free and safe from any thread of any process.
//
// The segment holds
//  - a table of named variables (find-or-create by name; identifier = slot number + 1),
//  - a simulated keyboard of 256 keys (virtual-key codes),
//  - a ring of the most recent variable writes, so that a watcher sees every write and not just
//    the last value.
// Its layout is versioned. A segment whose magic number, layout version or size does not match,
// or whose header holds impossible counts, is refused on attach and never written to. Nothing
// read from the segment is trusted: every index taken from it is checked before use. A segment
// spoiled after attaching (overwritten, truncated, removed) is told by Problem(); reads and
// writes stay harmless meanwhile (a truncated one reads as an empty bus, see SharedMemory).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory;

// How wide a variable's value is. Analog inputs ("AI_" names) hold a 16-bit signed value; every
// other variable (memory variables, binary inputs and outputs) one unsigned byte.
enum class VariableWidth : std::uint8_t { UInt8 = 1, Int16 = 2 };

// Outcome of a bus operation.
enum class BusStatus {
    Ok,
    InvalidName,        // empty, too long, or holding a blank or control character
    TableFull,          // no free slot for a new variable
    UnknownIdentifier,  // no variable has this identifier
    OutOfRange,         // the value does not fit the variable's width
    Damaged,            // the segment failed a check of what it holds; Problem() says how
};

// What a periodic PlantBus::Problem() check remembers between calls: the sequence number seen
// and when. A sequence number can only grow, and no faster than writes can be made; one that
// went back or leapt ahead was overwritten.
struct SequenceHistory {
    std::uint64_t sequence = 0;  // NextSequence() at the last check; 0 before the first
    std::int64_t timeUs = 0;     // MonotonicMicroseconds() then
};

// One entry of the write ring.
struct BusWrite {
    std::uint64_t sequence = 0;   // 1, 2, 3, ... in the order writes were made
    std::int64_t timeUs = 0;      // MonotonicMicroseconds() of the writer
    std::int32_t processId = 0;   // writer's process id
    std::int32_t identifier = 0;  // variable written
    std::int32_t value = 0;       // value written
};

// Result of reading one ring entry.
enum class RingRead {
    Ok,           // `*out` holds the write
    NotYet,       // that write has not been made (or is still being published)
    Overwritten,  // the ring has moved on; the write is lost to this reader
};

class PlantBus {
public:
    static constexpr std::uint64_t kMagic = 0x5355424B52564F56ull;  // "VOVRKBUS" little-endian
    static constexpr std::uint32_t kLayoutVersion = 1;
    static constexpr std::uint32_t kCapacity = 8192;   // variables
    static constexpr std::uint32_t kRingSize = 4096;   // most recent writes kept
    static constexpr std::size_t kMaxNameLength = 47;  // bytes, without the terminator
    static constexpr int kKeyCount = 256;              // virtual-key codes 0..255
    // A value word keeps the sequence number of its write in 48 bits, so sequence numbers run
    // from 1 to kSequenceLimit - 1 (at a million writes a second, for nine years). A segment
    // that claims more was overwritten.
    static constexpr std::uint64_t kSequenceLimit = std::uint64_t{1} << 48;
    static constexpr const char* kDefaultName = "vokrin-plant";
    static constexpr const char* kNameVariable = "VOKRIN_PLANT_BUS";

    // The segment name in use: the value of VOKRIN_PLANT_BUS when set, else "vokrin-plant".
    static std::string SegmentName();

    // Attaches to the segment `name`, creating and initialising it when it does not exist.
    // Returns null with a one-line reason in `*error` when the segment cannot be opened or is
    // not a plant bus of this layout (`*refused` is then true for a segment that exists but was
    // refused: another layout, version or size, another owner, a damaged header).
    static std::unique_ptr<PlantBus> Attach(const std::string& name, std::string* error,
                                            bool* refused = nullptr);

    // Attaches only to an existing segment. `*missing` is true when there is none.
    static std::unique_ptr<PlantBus> AttachExisting(const std::string& name, bool* missing,
                                                    std::string* error);

    // Removes the segment's name (see SharedMemory::Remove).
    static bool Remove(const std::string& name, bool* existed, std::string* error);

    // Whether the bus lasts when no process has it attached (SharedMemory::OutlivesItsHolders):
    // on Linux it does; on Windows the bus lives while the panel, `vokrin-plant serve`,
    // `watch` or `simulate` has it attached, and vanishes with the last of them.
    static bool OutlivesItsHolders();

    // Width of a variable by its name: "AI_" names are 16-bit signed, all others one byte.
    static VariableWidth WidthForName(std::string_view name);

    // Whether `value` fits a variable of width `width`: 0..255 or -32768..32767.
    static bool FitsWidth(VariableWidth width, std::int64_t value);

    // Checks a name: 1 to kMaxNameLength bytes of printable ASCII without blanks.
    static bool IsValidVariableName(std::string_view name);

    ~PlantBus();
    PlantBus(const PlantBus&) = delete;
    PlantBus& operator=(const PlantBus&) = delete;

    // The identifier of the variable `name`, creating it (value 0) when missing. Returns 0 and
    // sets `*status` (when not null) to InvalidName or TableFull when it cannot.
    std::int32_t FindOrCreate(std::string_view name, BusStatus* status = nullptr);

    // The identifier of an existing variable, or 0 when there is none.
    std::int32_t Find(std::string_view name) const;

    // Reads a variable's current value, and its width when `width` is not null.
    BusStatus Read(std::int32_t identifier, std::int32_t* value,
                   VariableWidth* width = nullptr) const;

    // Writes a variable and records the write in the ring. OutOfRange leaves it unchanged, and
    // so does Damaged: the sequence number has run past kSequenceLimit (or is 0), which only an
    // overwritten header does.
    BusStatus Write(std::int32_t identifier, std::int32_t value);

    // Name and width of a variable; false when the identifier is unknown or its slot damaged.
    bool Describe(std::int32_t identifier, std::string* name, VariableWidth* width) const;

    // Like Describe, and tells a slot that cannot hold a variable apart (Damaged): a name that is
    // no valid variable name, a width the name does not give, a state no process writes. A slot
    // being filled in, or lost to a creation race, is UnknownIdentifier.
    BusStatus DescribeSlot(std::int32_t identifier, std::string* name, VariableWidth* width) const;

    // Number of variables defined. Their identifiers are 1 .. VariableCount(), though an
    // identifier lost to a creation race may be unknown (Describe returns false for it).
    std::int32_t VariableCount() const;

    // The simulated keyboard. Codes outside 0..255 are ignored (KeyHeld answers false).
    void SetKey(int code, bool held);
    bool KeyHeld(int code) const;

    // The sequence number that the next write will get. A watcher starts here.
    std::uint64_t NextSequence() const;

    // Reads the write with sequence number `sequence` from the ring.
    RingRead ReadWrite(std::uint64_t sequence, BusWrite* out) const;

    // Whether the segment is still the intact bus that was attached: empty when it is, else one
    // line that names it and says what happened, one of
    //   "plant bus NAME was removed (vokrin-plant reset?)"
    //   "plant bus NAME was removed and created anew (vokrin-plant reset?)"
    //   "plant bus NAME was truncated to N bytes"
    //   "plant bus NAME was truncated while in use (now N bytes)"
    //   "plant bus NAME was damaged: magic number overwritten" (or layout version, table sizes,
    //       variable count N, "sequence number N is not plausible", "sequence number went back
    //       from A to B")
    //   "plant bus NAME was resized to N bytes (it had M)"
    // With `history`, also follows the sequence number from one call to the next (see
    // SequenceHistory). A few system calls and header loads (Linux: four calls); safe from any
    // thread while other threads use the bus.
    std::string Problem(SequenceHistory* history = nullptr) const;

    // "plant bus NAME was damaged: WHAT", for damage found by the caller in what it read.
    std::string DamageText(const std::string& what) const;

    const std::string& name() const { return name_; }

    // Whether this attach created the segment: no other process had it when this one came.
    bool Created() const { return created_; }

    struct Layout;  // the segment's layout, private to the implementation

private:
    PlantBus(std::unique_ptr<SharedMemory> memory, std::string name, bool created);
    static std::unique_ptr<PlantBus> Check(std::unique_ptr<SharedMemory> memory, bool created,
                                           const std::string& name, std::string* error,
                                           bool* refused);

    std::unique_ptr<SharedMemory> memory_;
    Layout* layout_;
    std::string name_;
    std::int32_t processId_;
    bool created_;
};

}  // namespace platform
