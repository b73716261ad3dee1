// `vokrin-plant simulate` on the demo plant: it answers command writes as the plant would.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>

#include "platform/plant/plant_bus.h"
#include "test_support.h"

namespace {

using vokrin_test::ChildProcess;
using vokrin_test::ScopedBus;

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        simulator_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            vokrin_test::PlantToolBinary(), "simulate", DEMO_PLANT, "--timeout", "60"});
        std::string error;
        bus_ = platform::PlantBus::Attach(scoped_.name(), &error);
        ASSERT_TRUE(bus_) << error;
        ASSERT_TRUE(WaitFor("G_Operation", 2)) << "the plant is not in manual operation";
    }
    void TearDown() override {
        ::kill(simulator_->pid(), SIGTERM);
        const auto result = simulator_->Wait(std::chrono::seconds(10));
        EXPECT_EQ(result.exitCode, 0) << result.err;  // SIGTERM ends it cleanly
    }

    std::int32_t Value(const char* name) {
        std::int32_t value = -1;
        bus_->Read(bus_->Find(name), &value);
        return value;
    }
    bool WaitFor(const char* name, std::int32_t value) {
        return vokrin_test::WaitUntil([&] { return Value(name) == value; },
                                      std::chrono::seconds(10));
    }
    void Command(std::int32_t comp, std::int32_t bin, std::int32_t code) {
        for (const auto& [name, value] :
             {std::pair{"M_Component", comp}, std::pair{"M_Bin", bin}, std::pair{"M_Silo", code}}) {
            ASSERT_EQ(bus_->Write(bus_->FindOrCreate(name), value), platform::BusStatus::Ok);
        }
    }

    ScopedBus scoped_;
    std::unique_ptr<platform::PlantBus> bus_;
    std::unique_ptr<ChildProcess> simulator_;
};

TEST_F(SimulatorTest, AnOpenSiloFillsItsScaleAndAFlushEmptiesIt) {
    EXPECT_EQ(Value("DI_001"), 1);      // the PC status input
    Command(2, 1, 2);                   // cement silo 2 into bin 1
    ASSERT_TRUE(WaitFor("DO_006", 1));  // O_CEM2intoBin1
    ASSERT_TRUE(
        vokrin_test::WaitUntil([&] { return Value("AI_01") > 300; }, std::chrono::seconds(10)));
    EXPECT_EQ(Value("DO_005"), 0);  // only the silo asked for
    Command(0, 0, 0);
    ASSERT_TRUE(WaitFor("DO_006", 0));
    const std::int32_t filled = Value("AI_01");
    Command(2, 1, 10);  // flush
    ASSERT_TRUE(WaitFor("AI_01", 0)) << "filled to " << filled;
}

TEST_F(SimulatorTest, StartStopAndOpenCloseSwitchTheFeedbackInputs) {
    const struct {
        std::int32_t comp, code;
        const char* input;
        std::int32_t value;
    } steps[] = {{5, 1, "DI_002", 1},  {5, 0, "DI_002", 0},  {6, 12, "DI_003", 1},
                 {6, 14, "DI_004", 1}, {7, 13, "DI_005", 1}, {7, 11, "DI_005", 0}};
    for (const auto& s : steps) {
        Command(s.comp, 1, s.code);
        EXPECT_TRUE(WaitFor(s.input, s.value)) << s.comp << " " << s.code;
        Command(0, 0, 0);
    }
    EXPECT_EQ(Value("DI_003"), 0);  // lifting down released "up"
}

TEST(Simulator, RefusesADirectoryWithoutAPlant) {
    ScopedBus scoped;
    vokrin_test::TempDir empty;
    const auto result = vokrin_test::RunProcess(
        {vokrin_test::PlantToolBinary(), "simulate", empty.path(), "--timeout", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no plant in"), std::string::npos) << result.err;
}

}  // namespace
