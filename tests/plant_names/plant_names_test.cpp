/*
 * Checks the text forms used by the plant files and the journal: signal names, section and key
 * names, and record types. The builders are compared with literal spellings, and where a parser
 * exists, its result is compared with what the builder was given, so the two directions have to
 * agree. Text that a parser does not know gives an empty optional.
 */
#include "plant_names/plant_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plant_names {
namespace {

TEST(ShortComp, NamesTheFourComponentsAndNothingElse) {
    // The position is the component number: 1 to 4 hold the codes, while 0 and 5 to 8 stay empty.
    // ParseSiloOutputKey returns this number, so CEM in a key gives component 2.
    const std::array<std::string, 9> expected = {"", "AGG", "CEM", "WTR", "ADM", "", "", "", ""};
    EXPECT_EQ(ShortComp, expected);
}

TEST(PlantSignalName, PadsTheDigitsToTheWidth) {
    // The width is a minimum for the digits and does not count the sign: -5 at width 3 gives -005,
    // and 1234 is not cut. INT64_MIN is included because its magnitude does not fit in a signed
    // 64-bit number.
    const struct {
        std::string name;
        const char* expected;
    } cases[] = {
        {PlantSignalName("DI_", 1234, 3), "DI_1234"},
        {PlantSignalName("DI_", -5, 3), "DI_-005"},
        {PlantSignalName("DI_", INT64_MIN, 3), "DI_-9223372036854775808"},
        {BinaryInputName(7), "DI_007"},
        {BinaryOutputName(0), "DO_000"},
        {AnalogInputName(5), "AI_05"},
        {AnalogInputName(16), "AI_16"},
        {AnalogInputName(100), "AI_100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, c.expected);
    }
}

TEST(PlantFileNames, AreSpeltAsThePlantFilesSpellThem) {
    EXPECT_EQ(CellSection(3, 5), "3-5");
    EXPECT_EQ(CellSection(20, 0), "20-0");
    EXPECT_EQ(BinSection("Aggregate", 2), "Aggregate_Bin2");
    EXPECT_EQ(SiloOutputKey("AGG", 4, 2), "O_AGG4intoBin2");
    // The bin can also be given as text, here a range.
    EXPECT_EQ(SiloOutputKey("CEM", 12, "1..3"), "O_CEM12intoBin1..3");
    EXPECT_EQ(ScaleKey("Cement", 1), "Cement_Scale1");
    EXPECT_EQ(LargeRangeKey(3, "ADM"), "I_Scale3ADMlarge");
}

TEST(ParseSiloOutputKey, TakesApartWhatSiloOutputKeyBuildsAndNothingElse) {
    // Silo and bin are kept as text, so 04 is not turned into 4.
    const struct {
        std::string key;
        std::optional<SiloOutputParts> parts;
    } cases[] = {
        {SiloOutputKey("AGG", 4, 2), SiloOutputParts{1, "4", "2"}},
        {SiloOutputKey("ADM", 12, 255), SiloOutputParts{4, "12", "255"}},
        {"o_cem3INTObin1", SiloOutputParts{2, "3", "1"}},      // names match in any case
        {"O_WTR04intoBin01", SiloOutputParts{3, "04", "01"}},  // leading zeros as spelt
        {"O_AGG0intoBin0", SiloOutputParts{1, "0", "0"}},
        {"O_AGGintoBin1", std::nullopt},    // no silo
        {"O_AGG1intoBin", std::nullopt},    // no bin
        {"O_AGG1intoBin2x", std::nullopt},  // trailing text
        {"O_AGG1into2", std::nullopt},
        {"O_XYZ1intoBin1", std::nullopt},  // no component's code
        {"I_AGG1intoBin1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<SiloOutputParts> parts = ParseSiloOutputKey(c.key);
        // ASSERT stops here on a mismatch, so c.parts holds a value whenever parts does and can be
        // dereferenced below.
        ASSERT_EQ(parts.has_value(), c.parts.has_value());
        if (parts) {
            EXPECT_EQ(parts->component, c.parts->component);
            EXPECT_EQ(parts->silo, c.parts->silo);
            EXPECT_EQ(parts->bin, c.parts->bin);
        }
    }
}

TEST(JournalRecordType, IsNamedAsTheJournalSpellsIt) {
    const struct {
        JournalRecordType type;
        const char* name;
    } cases[] = {
        {JournalRecordType::Init, "init"},
        {JournalRecordType::InitDone, "init_done"},
        {JournalRecordType::Finalization, "finalization"},
        {JournalRecordType::Unhide, "unhide"},
        {JournalRecordType::Hide, "hide"},
        {JournalRecordType::ReasonSuccess, "select_reason_success"},
        {JournalRecordType::ReasonFailure, "select_reason_failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JournalRecordTypeName(c.type), c.name);
        EXPECT_EQ(JournalRecordTypeNamed(c.name), c.type);  // and back
    }
}

TEST(JournalRecordType, NoOtherTextNamesOne) {
    // The match is exact: a different case, a stray space or line break, or the mere beginning of
    // a name gives no type.
    for (const char* name : {"", "Init", "HIDE", "hide ", " hide", "init_", "select_reason",
                             "select_reason_success\n", "finalisation"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(JournalRecordTypeNamed(name), std::nullopt);
    }
}

}  // namespace
}  // namespace plant_names
