/*
 * Builds and takes apart the names shared with the plant's files and the event journal. The
 * builders join prefixes, codes and decimal numbers without checking any range, and the signal
 * names all pass through one padding routine. Silo output keys also have a parser, which works on
 * a lower-cased copy of the key. Journal names are looked up in both directions in one table, so
 * writing and reading cannot drift apart.
 */
#include "plant_names/plant_names.h"

#include <utility>

#include "text/ascii.h"

namespace plant_names {
namespace {

// Every journal record type with its name: the one table the panel writes and the report reads.
constexpr std::array<std::pair<JournalRecordType, std::string_view>, 7> kJournalRecordTypes = {{
    {JournalRecordType::Init, "init"},
    {JournalRecordType::InitDone, "init_done"},
    {JournalRecordType::Finalization, "finalization"},
    {JournalRecordType::Unhide, "unhide"},
    {JournalRecordType::Hide, "hide"},
    {JournalRecordType::ReasonSuccess, "select_reason_success"},
    {JournalRecordType::ReasonFailure, "select_reason_failure"},
}};

}  // namespace

std::string CellSection(std::int64_t x, std::int64_t y) {
    return std::to_string(x) + "-" + std::to_string(y);
}

// The sign goes in after the padding and does not count towards `width`, so -5 at width 3 has
// three digits besides its minus. A number longer than `width` is kept whole.
std::string PlantSignalName(const char* prefix, std::int64_t number, std::size_t width) {
    // The magnitude in unsigned arithmetic: the lowest 64-bit value has no positive counterpart.
    const std::uint64_t magnitude =
        number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return std::string(prefix) + (number < 0 ? "-" : "") + digits;
}

std::string BinaryInputName(std::int64_t number) {
    return PlantSignalName(BINARY_INPUT_PREFIX, number, 3);
}

std::string BinaryOutputName(std::int64_t number) {
    return PlantSignalName(BINARY_OUTPUT_PREFIX, number, 3);
}

std::string AnalogInputName(std::int64_t number) {
    return PlantSignalName(ANALOG_INPUT_PREFIX, number, 2);
}

std::string BinSection(std::string_view component, std::int64_t bin) {
    return std::string(component) + "_Bin" + std::to_string(bin);
}

std::string SiloOutputKey(std::string_view shortCode, std::int64_t silo, std::int64_t bin) {
    return SiloOutputKey(shortCode, silo, std::to_string(bin));
}

std::string SiloOutputKey(std::string_view shortCode, std::int64_t silo, std::string_view bins) {
    return "O_" + std::string(shortCode) + std::to_string(silo) + "intoBin" + std::string(bins);
}

// Walks the key from left to right: prefix, silo digits, the fixed word, bin digits, then the end.
// For "O_AGG4intoBin2" the code ends at 5, the silo is "4", the word starts at 6, and the bin "2"
// starts at 13 and ends at the key's length, 14.
std::optional<SiloOutputParts> ParseSiloOutputKey(std::string_view key) {
    const std::string lower = vokrin_text::LowerAscii(key);
    // Returns the run of digits starting at `from`, which may be empty. `from` must not exceed the
    // length of the key, or substr throws.
    const auto digits = [&lower](std::size_t from) {
        std::size_t end = from;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') {
            ++end;
        }
        return lower.substr(from, end - from);
    };
    SiloOutputParts parts;
    std::size_t codeEnd = 0;
    // Stops at 4 because the later components have empty short codes: their prefix would be a bare
    // "o_" and match any silo output key.
    for (std::size_t c = 1; c <= 4; ++c) {
        const std::string prefix = vokrin_text::LowerAscii("o_" + ShortComp[c]);
        if (lower.starts_with(prefix)) {
            parts.component = c;
            codeEnd = prefix.size();
        }
    }
    if (parts.component == 0) {
        return std::nullopt;
    }
    constexpr std::string_view kInto = "intobin";
    parts.silo = digits(codeEnd);
    const std::size_t into = codeEnd + parts.silo.size();
    // `into` is at most the key's length, so compare cannot throw; a key that ends too early
    // simply compares unequal.
    if (parts.silo.empty() || lower.compare(into, kInto.size(), kInto) != 0) {
        return std::nullopt;
    }
    parts.bin = digits(into + kInto.size());
    // The bin digits must reach the end of the key, so a text for several bins, such as
    // "O_AGG4intoBin1..3", is refused.
    if (parts.bin.empty() || into + kInto.size() + parts.bin.size() != lower.size()) {
        return std::nullopt;
    }
    return parts;
}

std::string ScaleKey(std::string_view component, std::int64_t scale) {
    return std::string(component) + "_Scale" + std::to_string(scale);
}

std::string LargeRangeKey(std::int64_t scale, std::string_view shortCode) {
    return "I_Scale" + std::to_string(scale) + std::string(shortCode) + "large";
}

// A value outside the table gives an empty view. The names are string literals, so a returned view
// stays valid for the whole run.
std::string_view JournalRecordTypeName(JournalRecordType type) {
    for (const auto& [known, name] : kJournalRecordTypes) {
        if (known == type) {
            return name;
        }
    }
    return {};
}

// Compares exactly, with no case folding, unlike the silo key parser. An empty name matches
// nothing, since no table entry is empty.
std::optional<JournalRecordType> JournalRecordTypeNamed(std::string_view name) {
    for (const auto& [type, known] : kJournalRecordTypes) {
        if (known == name) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace plant_names
