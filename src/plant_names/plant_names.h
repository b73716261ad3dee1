#pragma once

// The vocabulary that the panel, its check and the plant simulator share with the plant: the
// layout grid, the command codes, the component short codes, the plant variables, and the
// section and key names of the base file; and the record types of the event journal, which the
// panel writes and reports (vokrin-journal among them) read. A plant file, a controller and a
// report know these names and numbers, so each is spelt here once and every writer and reader
// builds its names from here.
//
// No Qt, no operating system: the tools link it as the panel does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plant_names {

// --- The layout grid ---------------------------------------------------------------------------
inline constexpr int MAXX = 20;  // highest grid column (columns 0..20)
inline constexpr int MAXY = 20;  // highest grid row (rows 0..20)

// The layout file's section of the cell in column `x`, row `y`: "X-Y" in decimal ("3-5").
std::string CellSection(std::int64_t x, std::int64_t y);

// --- Command codes: the third value of a command write ----------------------------------------
inline constexpr std::uint8_t OFF_NUM = 0;     // stop
inline constexpr std::uint8_t ON_NUM = 1;      // start
inline constexpr std::uint8_t FLUSH_NUM = 10;  // flush a bin
inline constexpr std::uint8_t LEFT_NUM = 11;   // close
inline constexpr std::uint8_t UP_NUM = 12;     // lift up
inline constexpr std::uint8_t RIGHT_NUM = 13;  // open
inline constexpr std::uint8_t DOWN_NUM = 14;   // lift down; open a bin
// A silo is opened with its number as the code (1 to 12), or the second way with the number
// plus this.
inline constexpr std::uint8_t SECOND_WAY = 32;

// --- Components ---------------------------------------------------------------------------------
// Short codes by component number 1..8 (index 0 unused): aggregate, cement, water, admixture;
// components 5 to 8 have none.
inline const std::array<std::string, 9> ShortComp = {"", "AGG", "CEM", "WTR", "ADM",
                                                     "", "",    "",    ""};

// --- Plant variables ----------------------------------------------------------------------------
inline constexpr const char* VO_CompName = "M_Component";    // the command write's component
inline constexpr const char* VO_BinName = "M_Bin";           // ... its bin
inline constexpr const char* VO_SiloName = "M_Silo";         // ... its silo or function code
inline constexpr const char* OPERATIONNAME = "G_Operation";  // above 1: manual operation

// The prefixes of the plant signals' names: binary input, binary output, analog input.
inline constexpr const char* BINARY_INPUT_PREFIX = "DI_";
inline constexpr const char* BINARY_OUTPUT_PREFIX = "DO_";
inline constexpr const char* ANALOG_INPUT_PREFIX = "AI_";

// The name of plant signal `number`: `prefix` ("DI_", "DO_", "AI_") and the number in decimal,
// its digits left-padded with "0" to at least `width` (7 gives DI_007, 1234 DI_1234, -5 DI_-005).
std::string PlantSignalName(const char* prefix, std::int64_t number, std::size_t width);
// Binary input n ("DI_007"), binary output n ("DO_012"), analog input n ("AI_03").
std::string BinaryInputName(std::int64_t number);
std::string BinaryOutputName(std::int64_t number);
std::string AnalogInputName(std::int64_t number);

// --- The base file ------------------------------------------------------------------------------
// The sections that number the signals, and what a binary signal's number 255 means there: not
// connected.
inline constexpr const char* BINARY_INPUTS = "BinaryInput_Signals";
inline constexpr const char* BINARY_OUTPUTS = "BinaryOutput_Signals";
inline constexpr const char* ANALOG_INPUTS = "AnalogInput_Signals";
inline constexpr std::int32_t NO_SIGNAL = 255;

// A component's section holds "Bins"; each bin's section "<component>_Bin<b>" holds "Silos" and
// "CorrespondingScale".
inline constexpr const char* BINS_KEY = "Bins";
inline constexpr const char* SILOS_KEY = "Silos";
inline constexpr const char* SCALE_KEY = "CorrespondingScale";
std::string BinSection(std::string_view component, std::int64_t bin);  // "Aggregate_Bin2"

// The key of silo `silo`'s output into bin `bin` under BINARY_OUTPUTS: "O_AGG4intoBin2".
std::string SiloOutputKey(std::string_view shortCode, std::int64_t silo, std::int64_t bin);
// The same with the bin as a text: a finding names "O_AGG4intoBin1..3" for bins 1 to 3.
std::string SiloOutputKey(std::string_view shortCode, std::int64_t silo, std::string_view bins);
// A silo output key taken apart: the component (1 to 4) whose short code it starts with, and
// the silo and bin numbers as spelt there (their digits, leading zeros kept).
struct SiloOutputParts {
    std::size_t component = 0;
    std::string silo;
    std::string bin;
};
// The parts of `key` when it has the form of SiloOutputKey (in any ASCII case, as the base
// file's keys are read), else nullopt.
std::optional<SiloOutputParts> ParseSiloOutputKey(std::string_view key);

// The key of a scale's analog input under ANALOG_INPUTS: "Aggregate_Scale1".
std::string ScaleKey(std::string_view component, std::int64_t scale);
// The key of a scale's large-range input under BINARY_INPUTS: "I_Scale3ADMlarge".
std::string LargeRangeKey(std::int64_t scale, std::string_view shortCode);

// --- The event journal ----------------------------------------------------------------------
// The type of a record of the event journal (its "type" member).
enum class JournalRecordType {
    Init,           // the panel starts
    InitDone,       // its start-up is complete
    Finalization,   // the panel ends in order
    Unhide,         // manual operation begins: the panel is shown
    Hide,           // manual operation ends
    ReasonSuccess,  // the operator's reason was accepted
    ReasonFailure,  // a reason was refused ("other" without a note); the dialog stays
};

// The name of `type` in the journal: "init", "init_done", "finalization", "unhide", "hide",
// "select_reason_success", "select_reason_failure".
std::string_view JournalRecordTypeName(JournalRecordType type);

// The record type that `name` names in the journal (spelt exactly so), or nullopt for any other
// text.
std::optional<JournalRecordType> JournalRecordTypeNamed(std::string_view name);

}  // namespace plant_names
