// `vokrin-plant simulate` on the demo plant: it answers command writes as the plant would. The
// model itself on plant files no panel could use.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/plant/plant_bus.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_plant/plant_simulator.h"

namespace {

using vokrin_test::ChildProcess;
using vokrin_test::ScopedBus;

// Each test drives a simulator running in a process of its own through variables on a bus that
// both share. The simulator steps at its own pace, so effects are awaited with WaitFor, and a
// plain Value is used only once the state is known to have settled. Members are destroyed in
// reverse order, so the child and the attachment go before the ScopedBus they depend on.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Started before anything in SetUp can fail: googletest runs TearDown even after a fatal
        // failure here, and TearDown uses simulator_. The 60 s timeout bounds the child's life
        // should the stop request never be sent.
        simulator_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{vokrin_test::PlantToolBinary(), "simulate",
                                     vokrin_test::paths::kDemoPlant, "--timeout", "60"});
        bus_ = vokrin_test::AttachBus(scoped_.name());
        ASSERT_TRUE(bus_);
        // This is also the readiness check: the tests send commands only once the simulator has
        // written its operation mode.
        ASSERT_TRUE(WaitFor("G_Operation", 2)) << "the plant is not in manual operation";
    }
    void TearDown() override {
        const auto result =
            simulator_->EndWith(vokrin_test::StopRequest(), std::chrono::seconds(10));
        EXPECT_EQ(result.exitCode, 0) << result.err;  // the request ends it cleanly
    }

    // The name is looked up on each call, so a variable created after the last poll is found by
    // the next one. The result starts at -1, a value no test here expects, so a read that stores
    // nothing cannot pass for a real 0.
    std::int32_t Value(const char* name) {
        std::int32_t value = -1;
        bus_->Read(bus_->Find(name), &value);
        return value;
    }
    // Polls for up to 10 s and returns false when the value never shows, leaving it to the caller
    // whether that is fatal.
    bool WaitFor(const char* name, std::int32_t value) {
        return vokrin_test::WaitUntil([&] { return Value(name) == value; },
                                      std::chrono::seconds(10));
    }
    // These are three separate writes, and the simulator may step between them. The code goes
    // last: from 0,0,0, Command(2, 1, 2) passes through 2,0,0 and 2,1,0, so code 2 is never seen
    // with the old component or bin. A failed ASSERT leaves only this function, and the calling
    // test goes on.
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
    // The scale must hold a clear amount before the flush, or the final wait for 0 would succeed
    // on a scale that never filled.
    ASSERT_TRUE(
        vokrin_test::WaitUntil([&] { return Value("AI_01") > 300; }, std::chrono::seconds(10)));
    EXPECT_EQ(Value("DO_005"), 0);  // only the silo asked for
    Command(0, 0, 0);
    ASSERT_TRUE(WaitFor("DO_006", 0));
    // Read after the output is off, when the silo no longer feeds the scale. It serves only the
    // message of the last check.
    const std::int32_t filled = Value("AI_01");
    Command(2, 1, 10);  // flush
    ASSERT_TRUE(WaitFor("AI_01", 0)) << "filled to " << filled;
}

TEST_F(SimulatorTest, StartStopAndOpenCloseSwitchTheFeedbackInputs) {
    // The order of the rows matters. An input is switched on before a later row expects it off:
    // DI_002 by 5/1 and then 5/0, DI_005 by 7/13 and then 7/11. Likewise 6/12 raises DI_003 before
    // 6/14, so that the check after the loop sees it released.
    const struct {
        std::int32_t comp, code;
        const char* input;
        std::int32_t value;
    } steps[] = {{5, 1, "DI_002", 1},  {5, 0, "DI_002", 0},  {6, 12, "DI_003", 1},
                 {6, 14, "DI_004", 1}, {7, 13, "DI_005", 1}, {7, 11, "DI_005", 0}};
    for (const auto& s : steps) {
        Command(s.comp, 1, s.code);
        EXPECT_TRUE(WaitFor(s.input, s.value)) << s.comp << " " << s.code;
        // Clears the command, so that the next row's component is not combined with this row's
        // code while its three writes are under way.
        Command(0, 0, 0);
    }
    EXPECT_EQ(Value("DI_003"), 0);  // lifting down released "up"
}

// On Windows the requests are console events: Ctrl+C and Ctrl+Break (as SIGINT) and the console
// closing (as SIGHUP); a service stop (SIGTERM) has none.
}  // namespace

namespace vokrin_test {

// The request's name as the test's name shows its value.
void PrintTo(const EndRequest& request, std::ostream* out) {
    *out << request.name;
}

}  // namespace vokrin_test

namespace {

// Takes its parameter from EndRequests(), so the same test body runs for each way of ending a
// process that the helper offers.
class SimulatorEnd : public ::testing::TestWithParam<vokrin_test::EndRequest> {};

TEST_P(SimulatorEnd, EndsCleanlyOnTheRequest) {
    const vokrin_test::EndRequest& request = GetParam();
    ScopedBus bus;
    // No --timeout is given, so a clean end within the 10 s below can only come from the request.
    ChildProcess simulator(
        {vokrin_test::PlantToolBinary(), "simulate", vokrin_test::paths::kDemoPlant});
    // Waits for the simulator's opening line, so that the request reaches a running simulator and
    // not one still starting.
    ASSERT_TRUE(vokrin_test::WaitUntil(
        [&] { return simulator.OutputSoFar().find("simulating ") != std::string::npos; },
        std::chrono::seconds(10)));
    const auto result = simulator.EndWith(request, std::chrono::seconds(10));
    EXPECT_FALSE(result.timedOut);
    // A process killed by a signal's default action would show that signal here; 0 means that it
    // returned by itself.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Its own handler ended it, not the system's default one.
    EXPECT_TRUE(result.out.ends_with(std::string("\nstopped on ") + request.name + "\n"))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(EachTerminationRequest, SimulatorEnd,
                         ::testing::ValuesIn(vokrin_test::EndRequests()),
                         [](const ::testing::TestParamInfo<vokrin_test::EndRequest>& param) {
                             // googletest accepts only letters, digits and underscores in this
                             // name, and it must be unique within the suite.
                             return std::string(param.param.name);
                         });

TEST(Simulator, RefusesADirectoryWithoutAPlant) {
    ScopedBus scoped;
    vokrin_test::TempDir empty;
    // The one-second timeout keeps the test short even if the empty directory were accepted; the
    // exit code and the message then tell the two outcomes apart.
    const auto result = vokrin_test::RunProcess(
        {vokrin_test::PlantToolBinary(), "simulate", empty.path(), "--timeout", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no plant in"), std::string::npos) << result.err;
}

TEST(Simulator, SaysWhichPlantFileCannotBeRead) {
    // A base file that is there but unreadable would leave the model without signals, silently.
    ScopedBus scoped;
    vokrin_test::TempDir plant;
    vokrin_test::WriteFile(plant / "vokrin.ini", "[General]\nBaseFilePath=base.ini\n");
    vokrin_test::WriteFile(plant / "data/vokrin.cfg", "[0-0]\nComponent=Aggregate\n");
    // A directory in the file's place exists but cannot be read as a file. Taking away read
    // permission would not do, since a privileged user could still read it.
    std::filesystem::create_directory(plant / "base.ini");
    // The 0.2 s is the simulator's own run time, at whose end it exits with 0; the 60 s is the
    // limit for the whole process.
    const auto result = vokrin_test::RunProcess(
        {vokrin_test::PlantToolBinary(), "simulate", plant.path(), "--timeout", "0.2"}, {},
        std::chrono::seconds(60));
    // An unreadable base file is a warning, not a refusal: the run still ends with 0.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string base = (std::filesystem::path(plant.path()) / "base.ini").string();
    // Compared as a whole, so a second warning or any other error output fails the test too.
    EXPECT_EQ(result.err, "vokrin-plant: warning: INI file <" + base +
                              "> cannot be read (not a regular file); its keys take their "
                              "defaults\n");
}

// The model runs inside the test and is stepped by hand, so each expected value belongs to an
// exact step and no waiting is involved. The bus is declared before the model and so outlives it.
TEST(Simulator, TheOperationCycleRunsAutomaticThenManualStepsInTurn) {
    ScopedBus scoped;
    auto bus = vokrin_test::AttachBus(scoped.name());
    ASSERT_TRUE(bus);
    std::string error;
    auto model = vokrin_plant::PlantSimulator::Load(vokrin_test::paths::kDemoPlant, *bus, &error);
    ASSERT_TRUE(model) << error;
    auto operation = [&] {
        std::int32_t value = -1;
        bus->Read(bus->Find("G_Operation"), &value);
        return value;
    };
    model->Step();
    EXPECT_EQ(operation(), 2) << "manual operation without a cycle";

    // Three automatic steps (0), then two manual ones (2). Eleven steps cover two full cycles of
    // five and the first step of a third, which shows that the cycle wraps around.
    model->SetOperationCycle({3, 2});
    std::vector<std::int32_t> seen;
    for (int step = 0; step < 11; ++step) {
        model->Step();
        seen.push_back(operation());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 0, 0, 2, 2, 0, 0, 0, 2, 2, 0}));

    // A cycle set anew starts with its automatic part.
    model->Step();
    // Twelve steps into the 3/2 cycle, its third round still has one automatic step to come. The
    // new cycle drops that remainder and gives 0, 2, 0 from its own start.
    model->SetOperationCycle({1, 1});
    seen.clear();
    for (int step = 0; step < 3; ++step) {
        model->Step();
        seen.push_back(operation());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 2, 0}));
}

TEST(Simulator, CyclePeriodsRoundToWholeStepsOfAtLeastOne) {
    // A step is a tenth of a second, so 5 s are 50 steps. 0.26 s is 2.6 steps and rounds up to 3,
    // while 0.24 s is 2.4 and rounds down to 2. 0.04 s would round to 0 and is raised to 1, so
    // that neither part of a cycle can vanish.
    const struct {
        double seconds;
        std::int64_t steps;
    } cases[] = {{5, 50}, {0.5, 5}, {0.26, 3}, {0.24, 2}, {0.04, 1}, {0.001, 1}, {1e7, 100000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(vokrin_plant::PlantSimulator::StepsFor(c.seconds), c.steps) << c.seconds;
    }
}

// A plant whose base file holds counts and signal numbers that no panel can use: bins and silos
// of 2147483647, signal numbers that are negative (the most negative included), past three
// digits (two for analog inputs), or 255 ("not connected"); and the largest that can be used.
void WriteHostilePlant(const std::string& directory) {
    vokrin_test::WriteFile(directory + "/vokrin.ini", "[General]\nBaseFilePath=base.ini\n");
    // The numbers under NumComponent are the values M_Component takes to address a component: 1
    // for Aggregate, 5 for Belt.
    vokrin_test::WriteFile(directory + "/data/vokrin.cfg",
                           "[0-0]\nComponent=Aggregate\n[1-0]\nComponent=Belt\n"
                           "[NumComponent]\nAggregate=1\nBelt=5\n");
    // Most limits are tested from both sides: silo 12 and 13, bin 255 and 256, digital signal 999
    // and 1000, analog signal 99 and 100. Silo 13 and bin 256 carry valid signal numbers, so only
    // their own index can rule them out. The huge Bins and Silos counts must not be used as loop
    // bounds, and -2147483648 has no positive counterpart in 32 bits, so negating it would
    // overflow.
    vokrin_test::WriteFile(directory + "/base.ini",
                           "[BinaryInput_Signals]\n"
                           "I_PC=-2147483648\n"
                           "I_BeltRunning=1000\n"
                           "I_BeltUp=-1\n"
                           "I_BeltDown=255\n"
                           "I_BeltOpen=999\n"
                           "[BinaryOutput_Signals]\n"
                           "O_AGG1intoBin1=-2147483648\n"
                           "O_AGG2intoBin1=2\n"
                           "O_AGG3intoBin1=2147483647\n"
                           "O_AGG12intoBin1=12\n"
                           "O_AGG13intoBin1=13\n"
                           "O_AGG1intoBin255=25\n"
                           "O_AGG1intoBin256=26\n"
                           "[AnalogInput_Signals]\n"
                           "Aggregate_Scale1=-5\n"
                           "Aggregate_Scale2=100\n"
                           "Aggregate_Scale3=99\n"
                           "[Aggregate]\nBins=2147483647\n"
                           "[Aggregate_Bin1]\nSilos=2147483647\nCorrespondingScale=1\n"
                           "[Aggregate_Bin2]\nSilos=-2147483648\nCorrespondingScale=2\n"
                           "[Aggregate_Bin255]\nSilos=1\nCorrespondingScale=3\n");
}

// Prepares the plant's files and a bus but starts nothing, so a test can load the model in its own
// process or run the tool. The fixture stays attached throughout, which lets a test read what the
// tool left on the bus after it has ended.
class HostilePlant : public ::testing::Test {
protected:
    void SetUp() override {
        WriteHostilePlant(plant_.path());
        bus_ = vokrin_test::AttachBus(scoped_.name());
        ASSERT_TRUE(bus_);
    }

    std::int32_t Value(const char* name) {
        std::int32_t value = -1;
        bus_->Read(bus_->Find(name), &value);
        return value;
    }
    // Creates the variable where it is missing, so a value can be put on the bus before any
    // simulator runs.
    void Set(const char* name, std::int32_t value) {
        ASSERT_EQ(bus_->Write(bus_->FindOrCreate(name), value), platform::BusStatus::Ok);
    }

    ScopedBus scoped_;
    vokrin_test::TempDir plant_;
    std::unique_ptr<platform::PlantBus> bus_;
};

TEST_F(HostilePlant, TheModelKeepsToWhatThePanelCanCommand) {
    std::string error;
    auto model = vokrin_plant::PlantSimulator::Load(plant_.path(), *bus_, &error);
    ASSERT_TRUE(model) << error;

    // Exactly the signals that a bin of 1..255, a silo of 1..12 and a valid number name.
    std::set<std::string> names;
    // Identifiers run from 1 to VariableCount without gaps. No step has been taken yet, so these
    // are the names present after loading alone.
    for (std::int32_t ident = 1; ident <= bus_->VariableCount(); ++ident) {
        std::string name;
        ASSERT_TRUE(bus_->Describe(ident, &name, nullptr)) << ident;
        names.insert(name);
    }
    // DO_002 and DO_012 come from bin 1, DO_025 and AI_99 from bin 255 and its scale 3, and DI_999
    // from I_BeltOpen. The last four are the command registers and the operation mode. Comparing
    // the whole set also catches a name that should not be there, such as DO_013 or DO_026.
    EXPECT_EQ(names, (std::set<std::string>{"DO_002", "DO_012", "DO_025", "AI_99", "DI_999",
                                            "M_Component", "M_Bin", "M_Silo", "G_Operation"}));

    // Bin 255 and silo 12 answer like any other; a silo opened the second way (its number plus
    // 32) is the same silo.
    const struct {
        std::int32_t bin, silo;
        const char* open;  // the one output on
    } commands[] = {{255, 1, "DO_025"}, {1, 12, "DO_012"}, {1, 2, "DO_002"}, {1, 2 + 32, "DO_002"}};
    // The command is not cleared between rows, so a single step must both close the previous
    // output and open the new one. In the last row, 34 stands for silo 2, whose output is already
    // on and must stay on.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.open);
        Set("M_Component", 1);
        Set("M_Bin", c.bin);
        Set("M_Silo", c.silo);
        model->Step();
        for (const char* output : {"DO_002", "DO_012", "DO_025"}) {
            EXPECT_EQ(Value(output), std::string(output) == c.open ? 1 : 0) << output;
        }
    }
    // M_Component is still 1 from the loop. Bin 255 uses scale 3, whose signal number is 99, hence
    // AI_99.
    Set("M_Bin", 255);
    Set("M_Silo", 1);
    model->Step();
    EXPECT_GT(Value("AI_99"), 0) << "bin 255 fills its scale";
    // Only the code changes: component 1 and bin 255 stay in place, so it is this bin that opens.
    Set("M_Silo", 14);  // open the bin
    model->Step();
    EXPECT_EQ(Value("AI_99"), 0) << "opening the bin empties its scale";
}

TEST_F(HostilePlant, TheToolRunsTheModelAndEndsAtItsTimeout) {
    const auto result = vokrin_test::RunProcess(
        {vokrin_test::PlantToolBinary(), "simulate", plant_.path(), "--timeout", "0.5"}, {},
        std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The exact match also shows that a run ended by its timeout prints no "stopped on" line,
    // unlike one ended by a request.
    EXPECT_EQ(result.out,
              "simulating Aggregate (1), Belt (5) on the plant bus " + scoped_.name() + "\n");
    EXPECT_EQ(Value("G_Operation"), 2);
}

struct CycleOptions {
    const char* label;  // the case's name
    std::vector<std::string> options;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CycleOptions.
void PrintTo(const CycleOptions& c, std::ostream* out) {
    *out << c.label;
}

// HostilePlant already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostilePlantCycle : public HostilePlant,
                          public ::testing::WithParamInterface<CycleOptions> {};

TEST_P(HostilePlantCycle, TheToolTakesTheCycleOptionsInAnyOrderAndStartsInAutomaticOperation) {
    const std::vector<std::string>& extra = GetParam().options;
    std::vector<std::string> argv = {vokrin_test::PlantToolBinary(), "simulate", plant_.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A value that neither mode uses, so the 0 read at the end must have been written by the tool
    // and is not just a leftover or an initial value.
    Set("G_Operation", 7);
    const auto result = vokrin_test::RunProcess(argv, {}, std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Value("G_Operation"), 0);
}

// An automatic period far longer than the run: every step the run takes is automatic.
INSTANTIATE_TEST_SUITE_P(Orders, HostilePlantCycle,
                         ::testing::Values(CycleOptions{.label = "ManualFirst",
                                                        .options = {"--manual", "1", "--automatic",
                                                                    "100", "--timeout", "0.5"}},
                                           CycleOptions{
                                               .label = "TimeoutFirst",
                                               .options = {"--timeout", "0.5", "--automatic", "100",
                                                           "--manual", "0.5"}}),
                         [](const ::testing::TestParamInfo<CycleOptions>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
