/*
 * Checks WriteVO, which sends component, bin and silo to the plant in that order. A command stops
 * at its first failed write, while a release, the command 0, 0, 0, tries all three. The fixture
 * uses a test library whose writes can be made to fail; a later test reads the values back from a
 * plant bus, and the last runs without a link. The order is fixed: select the library, open it,
 * resolve the variables, then write. LogFileName is a global that the tests point into their own
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command_variables.h"
#include "platform/os/dynamic_library.h"
#include "platform/plant/plant_bus.h"
#include "platform/plant/plant_library.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

// Attaches the test plant library, whose writes can be made to fail, and resolves the command
// variables as start-up does.
class WriteVOWithTestLibrary : public ::testing::Test {
protected:
    // The variables are resolved last because that needs the opened link.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(platform::SelectPlantLibrary(vokrin_test::paths::kTestPlantLibrary, &error))
            << error;
        // Loaded a second time only to reach the two test hooks. This relies on both loads sharing
        // one image in the process, so that the hooks act on the same values WriteVO changes.
        library_ = platform::DynamicLibrary::Load(vokrin_test::paths::kTestPlantLibrary, &error);
        ASSERT_TRUE(library_) << error;
        // The cast checks nothing: the type here must match the exported function's signature
        // exactly.
        failWrite_ = reinterpret_cast<void (*)(const char*, std::int32_t)>(
            library_->Symbol("TestPlant_FailWrite"));
        value_ =
            reinterpret_cast<std::int32_t (*)(const char*)>(library_->Symbol("TestPlant_Value"));
        ASSERT_TRUE(failWrite_ != nullptr && value_ != nullptr);
        platform::LibShOpen();
        ResolveCommandVariables();
    }
    // Runs after a failed assertion too, so the link does not stay open for the next test.
    void TearDown() override { platform::LibShClose(); }

    // Must stay loaded as long as the two function pointers are used, since they point into it.
    std::unique_ptr<platform::DynamicLibrary> library_;
    void (*failWrite_)(const char*, std::int32_t) = nullptr;
    std::int32_t (*value_)(const char*) = nullptr;
};

// A failed command write stops there, returns the code (offset by the variable) and says so in
// the log with the library's own code.
TEST_F(WriteVOWithTestLibrary, StopsAtTheFirstFailedWriteWithItsCode) {
    vokrin_test::TempDir dir;
    LogFileName = dir / "vokrin.log";
    // The result is the library's code plus 0 for the component, 10 for the bin and 20 for the
    // silo: 3 at the bin gives 13, and 7 at the silo gives 27. A negative code is offset as well,
    // so -4 at the bin gives 6.
    const struct {
        const char* failing;  // variable whose write fails, or null
        std::int32_t code;
        std::int32_t result;
        std::int32_t comp, bin, silo;  // values afterwards; 9 is the previous command's
    } cases[] = {
        {nullptr, 0, 0, 1, 2, 14}, {"M_Component", 5, 5, 9, 9, 9},
        {"M_Bin", 3, 13, 1, 9, 9}, {"M_Silo", 7, 27, 1, 2, 9},
        {"M_Bin", -4, 6, 1, 9, 9}, {"M_Component", -4, -4, 9, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing != nullptr ? c.failing : "no failure");
        // A failure stays set until it is replaced, so the one from the previous case must be
        // cleared or the next write would fail.
        failWrite_("M_Component", 0);
        failWrite_("M_Bin", 0);
        failWrite_("M_Silo", 0);
        // Puts a known 9 in the variables, so that a 9 found afterwards means the tested write did
        // not reach that variable.
        ASSERT_EQ(WriteVO(9, 9, 9), 0);
        if (c.failing != nullptr) {
            failWrite_(c.failing, c.code);
        }
        // Leaves only this case's lines in the log. Without a failure no log is written, and the
        // text read is expected to be empty.
        std::remove(LogFileName.c_str());
        EXPECT_EQ(WriteVO(1, 2, 14), c.result);
        const std::string log = vokrin_test::ReadFile(LogFileName);
        if (c.failing == nullptr) {
            EXPECT_EQ(log, "");
        } else {
            // The log carries the library's code without the offset: 3, where WriteVO returns 13.
            EXPECT_NE(
                log.find(" - ERROR: command write 1, 2, 14 failed at " + std::string(c.failing) +
                         " (code " + std::to_string(c.code) + ")\r\n"),
                std::string::npos)
                << log;
        }
        EXPECT_EQ(value_("M_Component"), c.comp);
        EXPECT_EQ(value_("M_Bin"), c.bin);
        EXPECT_EQ(value_("M_Silo"), c.silo);
    }
}

// A release is written whole: a failed zero does not keep the others from going out, and the log
// names every write that failed. The result is that of the first failure, as for a command.
TEST_F(WriteVOWithTestLibrary, AReleaseAttemptsEveryZeroAndLogsEachFailure) {
    vokrin_test::TempDir dir;
    LogFileName = dir / "vokrin.log";
    // With the component and the silo failing, the bin still becomes 0 and the result is -4, the
    // component's, not 22 from the silo. A variable whose zero failed keeps the 9.
    const struct {
        std::vector<std::pair<const char*, std::int32_t>> failing;
        std::int32_t result;
        std::int32_t comp, bin, silo;  // values afterwards; 9 is the command's
    } cases[] = {
        {{{"M_Component", -6}}, -6, 9, 0, 0},
        {{{"M_Bin", 4}}, 14, 0, 9, 0},
        {{{"M_Component", -4}, {"M_Silo", 2}}, -4, 9, 0, 9},
        {{{"M_Component", -5}, {"M_Bin", -5}, {"M_Silo", -5}}, -5, 9, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.failing));
        for (const char* name : {"M_Component", "M_Bin", "M_Silo"}) {
            failWrite_(name, 0);
        }
        ASSERT_EQ(WriteVO(9, 9, 9), 0);
        for (const auto& [name, code] : c.failing) {
            failWrite_(name, code);
        }
        std::remove(LogFileName.c_str());
        EXPECT_EQ(WriteVO(0, 0, 0), c.result);
        const std::vector<std::string> log =
            vokrin_test::SplitLines(vokrin_test::ReadFile(LogFileName));
        // One line for each failure, in the order of the writes; the cases list their failures in
        // that order, so the index fits both.
        ASSERT_EQ(log.size(), c.failing.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::string expected = " - ERROR: command write 0, 0, 0 failed at " +
                                         std::string(c.failing[i].first) + " (code " +
                                         std::to_string(c.failing[i].second) + ")";
            // Only the end of the line is compared; what stands before the level is left open.
            EXPECT_TRUE(log[i].ends_with(expected)) << log[i];
        }
        EXPECT_EQ(value_("M_Component"), c.comp);
        EXPECT_EQ(value_("M_Bin"), c.bin);
        EXPECT_EQ(value_("M_Silo"), c.silo);
    }
}

TEST(WriteVO, WritesTheThreeCommandVariablesOfThePlantBus) {
    vokrin_test::ScopedBus bus;
    std::string error;
    ASSERT_TRUE(platform::SelectPlantLibrary("", &error));
    ASSERT_EQ(platform::LibShOpen(), 0);
    ResolveCommandVariables();

    EXPECT_EQ(WriteVO(2, 3, 255), 0);
    // A separate attachment by the bus's name, so the values come from the bus itself and not from
    // what the writer remembers.
    auto probe = vokrin_test::AttachBus(bus.name());
    ASSERT_TRUE(probe);
    std::int32_t value = 0;
    for (const auto& [name, expected] :
         {std::pair{"M_Component", 2}, std::pair{"M_Bin", 3}, std::pair{"M_Silo", 255}}) {
        // Stops if the variable is not readable; otherwise value would still hold the previous
        // variable's number.
        ASSERT_EQ(probe->Read(probe->Find(name), &value), platform::BusStatus::Ok);
        EXPECT_EQ(value, expected) << name;
    }
    platform::LibShClose();
}

TEST(WriteVO, WithoutAPlantLinkReturnsAnErrorHarmlessly) {
    // This global outlives a single test, so it is set here and the result does not depend on
    // which test ran before. The component is written first, so its error ends the command and
    // comes back without an offset.
    VO_CompIdent = 0;
    EXPECT_EQ(WriteVO(1, 2, 3), platform::kPlantNotAttached);
}

}  // namespace
}  // namespace vokrin_mem_u
