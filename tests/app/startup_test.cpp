// The start-up chain of the configuration unit, run end to end: the real program in a fixture
// plant, with its own plant bus, checked through its log, journal and status file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "plant_fixture.h"
#include "platform/os/shared_memory.h"
#include "platform/plant/plant_bus.h"
#include "test_paths.h"

namespace vokrin_test {
namespace {

// The closing lines of a run whose start-up succeeded. 0 is the logout result after the plant bus
// was attached, where an unattached panel logs -1, and 4 is the last status written.
const std::vector<std::string> kShutdown = {"Logout Mem 0", "WriteStatus = 4",
                                            "WriteStatusText = ", "finalization"};

// Shut-down after a start-up error: nothing was attached and the status file may be unusable.
const std::vector<std::string> kShutdownAfterEarlyError = {
    "Logout Mem -1", "WriteStatus = 0", "WriteStatusText = StatusFile not found", "finalization"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Used with regex_match, so the whole file has to fit: these two sections with CRLF line ends and
// nothing after them. The time differs from run to run, so its form is checked and not its value.
const std::regex kStatusAfterRun(
    "\\[Init\\]\r\nTime=\\d\\d:\\d\\d:\\d\\d\r\n\r\n"
    "\\[General\\]\r\nStatus=4\r\nStatusText=\r\n");

TEST(Startup, WithEveryFilePresentLogsTheWholeChainInOrder) {
    ScopedBus bus;
    PlantFixture plant;
    const auto run = plant.Start();
    const std::string P = plant.plant();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_EQ(run.process.err, "");
    EXPECT_EQ(run.startup, std::vector<std::string>(
                               {"initialization", "LogFile <data/vokrin.log>",
                                "IniFile  <vokrin.ini>", "CFGFileName  <" + P + "/data/vokrin.cfg>",
                                "StatusFilePath  <" + P + "/status.ini>", "WriteStatus = 1",
                                "WriteStatusText = ", "BaseFileName  <" + P + "/base.ini>",
                                "SettingsFilePath  <" + P + "/settings.ini>",
                                "LanguageIniName  <" + P + "/lang/language.ini>",
                                "LanguageFileName  <" + P + "/lang/cz/vokrin.cz>", "Logon Mem 0",
                                "ParamFileName: " + plant.root() + "/set/parameters/parameters.ini",
                                "initialization done 0"}));
    EXPECT_EQ(run.closing, kShutdown);
    // A good run leaves three journal entries. A start that stops at its first two checks lacks
    // the middle one, init_done.
    EXPECT_EQ(run.journal, (std::vector<std::string>{
                               R"({"t": T, "type": "init"})",
                               R"({"t": T, "type": "init_done", "enable_reason_dialog": 0})",
                               R"({"t": T, "type": "finalization"})"}));
    EXPECT_TRUE(std::regex_match(run.status, kStatusAfterRun)) << run.status;
    EXPECT_FALSE(Exists(plant / "quit"));

    // The three command variables were resolved on the plant bus.
    auto probe = AttachBus(bus.name());
    ASSERT_TRUE(probe);
    for (const char* name : {"M_Component", "M_Bin", "M_Silo"}) {
        EXPECT_NE(probe->Find(name), 0) << name;
    }
}

struct FailureCase {
    const char* name;
    std::function<void(PlantFixture&)> arrange;
    // Messages of start-up, from "initialization" on; P is the plant directory, R its parent.
    std::vector<std::string> startup;
    bool earlyStop;  // start-up stopped at its first two checks: no init_done, status untouched
};

// The cases are static data, built before a plant exists, so they carry {P} and {R}, and the real
// directories are put in here. With a plant in /x/plant, "BaseFileName  <{P}/base.ini>" becomes
// "BaseFileName  </x/plant/base.ini>".
std::string Expand(std::string text, const PlantFixture& plant) {
    for (const auto& [token, value] : {std::pair{std::string("{P}"), plant.plant()},
                                       std::pair{std::string("{R}"), plant.root()}}) {
        // After a replacement the search starts at the front again, until the token is gone. The
        // loop ends as long as the directory path does not itself contain the token; a value that
        // did would be replaced without end.
        for (std::size_t at; (at = text.find(token)) != std::string::npos;) {
            text.replace(at, token.size(), value);
        }
    }
    return text;
}

// Start-up of a plant with one file missing or unusable: the chain stops at that file's check.
const std::vector<std::string> kHead = {"initialization", "LogFile <data/vokrin.log>"};
// The beginning shared by the cases that get past the status file. The test looks for its line
// "WriteStatus = 1" to tell whether the status file was usable, so a new case that gets this far
// needs that line too.
const std::vector<std::string> kThroughStatus = {"initialization",
                                                 "LogFile <data/vokrin.log>",
                                                 "IniFile  <vokrin.ini>",
                                                 "CFGFileName  <{P}/data/vokrin.cfg>",
                                                 "StatusFilePath  <{P}/status.ini>",
                                                 "WriteStatus = 1",
                                                 "WriteStatusText = "};

// The expected lines show how the checks depend on each other. Main configuration and layout are
// both checked, and a failure of either ends the chain without an "initialization done" line. A
// failing status file ends it next. Base and settings file are again both checked, so two errors
// can appear, and the language files follow only if both were found. The plant library comes last.
// kHead and kThroughStatus must stand above this array, since objects of one source file are
// initialized in the order of their definitions.
const FailureCase kFailureCases[] = {
    {"no main configuration file",
     [](PlantFixture& p) { std::filesystem::remove(p / "vokrin.ini"); },
     Concat(kHead,
            {"ERROR: IniFileName not found <vokrin.ini>", "CFGFileName  <{P}/data/vokrin.cfg>"}),
     true},
    {"main configuration file is a directory",
     [](PlantFixture& p) {
         // The file has to go first, as a directory cannot be created under a name that a file
         // holds. The directory is then reported like a missing file, so being present under that
         // name is not enough.
         std::filesystem::remove(p / "vokrin.ini");
         std::filesystem::create_directory(p / "vokrin.ini");
     },
     Concat(kHead,
            {"ERROR: IniFileName not found <vokrin.ini>", "CFGFileName  <{P}/data/vokrin.cfg>"}),
     true},
    {"no layout file", [](PlantFixture& p) { std::filesystem::remove(p / "data/vokrin.cfg"); },
     Concat(kHead, {"IniFile  <vokrin.ini>", "ERROR: CFGFileName not found <{P}/data/vokrin.cfg>"}),
     true},
    {"neither main configuration nor layout file",
     [](PlantFixture& p) {
         std::filesystem::remove(p / "vokrin.ini");
         std::filesystem::remove(p / "data/vokrin.cfg");
     },
     Concat(kHead, {"ERROR: IniFileName not found <vokrin.ini>",
                    "ERROR: CFGFileName not found <{P}/data/vokrin.cfg>"}),
     true},
    {"status file cannot be created",
     [](PlantFixture& p) {
         p.SetIni("StatusFilePath", "no-such-dir/status.ini");
         // Set to 1 so that the 0 expected in the journal shows the setting was not read. Without
         // this line a setting of 0 and an unread one would look the same.
         p.SetIni("EnableReasonDialog", "1");
     },
     Concat(kHead, {"IniFile  <vokrin.ini>", "CFGFileName  <{P}/data/vokrin.cfg>",
                    "ERROR: cannot create the status file <{P}/no-such-dir/status.ini>: cannot "
                    "create temporary file: No such file or directory",
                    "ERROR: StatusFilePath  <{P}/no-such-dir/status.ini> not found",
                    "initialization done -1"}),
     false},
    {"no base file", [](PlantFixture& p) { std::filesystem::remove(p / "base.ini"); },
     Concat(kThroughStatus, {"BaseFileName  <{P}/base.ini>", "ERROR: base.ini not found",
                             "SettingsFilePath  <{P}/settings.ini>", "initialization done -1"}),
     false},
    {"base file path names a directory", [](PlantFixture& p) { p.SetIni("BaseFilePath", "data"); },
     Concat(kThroughStatus, {"BaseFileName  <{P}/data>", "ERROR: base.ini not found",
                             "SettingsFilePath  <{P}/settings.ini>", "initialization done -1"}),
     false},
    {"no settings file", [](PlantFixture& p) { std::filesystem::remove(p / "settings.ini"); },
     Concat(kThroughStatus, {"BaseFileName  <{P}/base.ini>", "SettingsFilePath  <{P}/settings.ini>",
                             "ERROR: settings.ini not found", "initialization done -1"}),
     false},
    {"neither base nor settings file",
     [](PlantFixture& p) {
         std::filesystem::remove(p / "base.ini");
         std::filesystem::remove(p / "settings.ini");
     },
     Concat(kThroughStatus, {"BaseFileName  <{P}/base.ini>", "ERROR: base.ini not found",
                             "SettingsFilePath  <{P}/settings.ini>",
                             "ERROR: settings.ini not found", "initialization done -1"}),
     false},
    {"no language selector file",
     [](PlantFixture& p) { std::filesystem::remove(p / "lang/language.ini"); },
     Concat(kThroughStatus, {"BaseFileName  <{P}/base.ini>", "SettingsFilePath  <{P}/settings.ini>",
                             "LanguageIniName  <{P}/lang/language.ini>",
                             "ERROR: language.ini not found", "initialization done -1"}),
     false},
    {"no language file", [](PlantFixture& p) { std::filesystem::remove(p / "lang/cz/vokrin.cz"); },
     Concat(kThroughStatus, {"BaseFileName  <{P}/base.ini>", "SettingsFilePath  <{P}/settings.ini>",
                             "LanguageIniName  <{P}/lang/language.ini>",
                             "LanguageFileName  <{P}/lang/cz/vokrin.cz>",
                             "ERROR: language file not found", "initialization done -1"}),
     false},
    {"main configuration file of binary garbage",
     [](PlantFixture& p) {
         using namespace std::string_literals;
         // The s suffix keeps the literal's full length: as a plain C string it would end at its
         // first byte, which is 0, and the file would be empty. StatusFilePath stands there
         // without a value, and the section header is not a plain [General].
         WriteFile(p / "vokrin.ini", "\0\xff\xfe[General\x01]\n\0=\0\nStatusFilePath"s);
     },
     // Every path key takes its default " not found": the status file of that name is
     // created first, so the base and settings checks find it and the language check fails.
     Concat(kHead, {"IniFile  <vokrin.ini>", "CFGFileName  <{P}/data/vokrin.cfg>",
                    "StatusFilePath  <{P}/ not found>", "WriteStatus = 1", "WriteStatusText = ",
                    "BaseFileName  <{P}/ not found>", "SettingsFilePath  <{P}/ not found>",
                    "LanguageIniName  <{P}/ not found/language.ini>",
                    "ERROR: language.ini not found", "initialization done -1"}),
     false},
    {"plant library that cannot be loaded",
     [](PlantFixture& p) { p.SetIni("PlantLibrary", "no-such-lib.so"); },
     Concat(kThroughStatus,
            {"BaseFileName  <{P}/base.ini>", "SettingsFilePath  <{P}/settings.ini>",
             "LanguageIniName  <{P}/lang/language.ini>",
             "LanguageFileName  <{P}/lang/cz/vokrin.cz>", "PlantLibrary  <{P}/no-such-lib.so>",
             "ERROR: PlantLibrary <{P}/no-such-lib.so> cannot be loaded: {P}/no-such-lib.so: "
             "cannot open shared object file: No such file or directory",
             "initialization done -1"}),
     false},
    {"plant library that lacks a function",
     [](PlantFixture& p) { p.SetIni("PlantLibrary", paths::kTestPlantLibraryIncomplete); },
     Concat(
         kThroughStatus,
         {"BaseFileName  <{P}/base.ini>", "SettingsFilePath  <{P}/settings.ini>",
          "LanguageIniName  <{P}/lang/language.ini>", "LanguageFileName  <{P}/lang/cz/vokrin.cz>",
          std::string("PlantLibrary  <") + paths::kTestPlantLibraryIncomplete + ">",
          std::string("ERROR: PlantLibrary <") + paths::kTestPlantLibraryIncomplete +
              "> lacks IORShReadVar",
          "initialization done -1"}),
     false},
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(StartupFailure, StopsTheChainWithItsErrorLine) {
    const FailureCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    // A status file from an earlier run: start-up must not touch it when it stops early.
    const std::string earlier = "[General]\r\nStatus=2\r\nStatusText=OK\r\n";
    WriteFile(plant / "status.ini", earlier);
    // Comes after the status file is written, so that a case can change that file as well, and
    // before Start, which runs the program.
    c.arrange(plant);

    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 1) << run.process.err;
    EXPECT_FALSE(run.process.timedOut);
    std::vector<std::string> expected;
    for (const auto& line : c.startup) {
        expected.push_back(Expand(line, plant));
    }
    EXPECT_EQ(run.startup, expected);
    // A stop at the first two checks comes before the status file path is dealt with. The closing
    // lines therefore report the status file as not found, the journal has no init_done, and the
    // earlier run's file keeps its contents.
    if (c.earlyStop) {
        EXPECT_EQ(run.closing, kShutdownAfterEarlyError);
        EXPECT_EQ(run.journal, (std::vector<std::string>{R"({"t": T, "type": "init"})",
                                                         R"({"t": T, "type": "finalization"})"}));
        EXPECT_EQ(run.status, earlier);
    } else {
        // Among the cases that get further, the one whose status file cannot be created has no
        // "WriteStatus = 1" line. It closes like an early stop but still writes init_done, so it
        // needs a mix of both sets of expectations.
        const bool statusUsable =
            std::find(expected.begin(), expected.end(), "WriteStatus = 1") != expected.end();
        const std::vector<std::string> closing =
            statusUsable ? std::vector<std::string>{"Logout Mem -1", "WriteStatus = 4",
                                                    "WriteStatusText = ", "finalization"}
                         : kShutdownAfterEarlyError;
        EXPECT_EQ(run.closing, closing);
        // A failed status check means "EnableReasonDialog" was never read.
        EXPECT_EQ(run.journal, (std::vector<std::string>{
                                   R"({"t": T, "type": "init"})",
                                   R"({"t": T, "type": "init_done", "enable_reason_dialog": 0})",
                                   R"({"t": T, "type": "finalization"})"}));
        if (!statusUsable) {
            EXPECT_EQ(run.status, earlier);
        }
    }
}

// CaseName turns the case's phrase into a test name, for which GoogleTest accepts letters, digits
// and underscores and allows no duplicates within the suite.
INSTANTIATE_TEST_SUITE_P(EachMissingFile, StartupFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& param) { return CaseName(param.param.name); });

struct ReasonDialogCase {
    const char* value;
    int expected;
};

void PrintTo(const ReasonDialogCase& c, std::ostream* out) {
    *out << "EnableReasonDialog=" << c.value;
}

class StartupReasonDialog : public ::testing::TestWithParam<ReasonDialogCase> {};

TEST_P(StartupReasonDialog, IsReadByItsFirstCharacter) {
    const ReasonDialogCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    plant.SetIni("EnableReasonDialog", c.value);
    const auto run = plant.Start();
    ASSERT_EQ(run.journal.size(), 3u);
    EXPECT_EQ(run.journal[1], R"({"t": T, "type": "init_done", "enable_reason_dialog": )" +
                                  std::to_string(c.expected) + "}");
}

// "1x" counts as 1 although it is no number, because what follows the first character is not
// looked at. "true" and "yes" count as 0, and so does the empty value, which has no first
// character.
const ReasonDialogCase kReasonDialogCases[] = {{"1", 1},    {"1x", 1},  {"0", 0},
                                               {"true", 0}, {"yes", 0}, {"", 0}};

INSTANTIATE_TEST_SUITE_P(Values, StartupReasonDialog, ::testing::ValuesIn(kReasonDialogCases),
                         [](const auto& param) {
                             const std::string value = param.param.value;
                             return "Value" +
                                    (value.empty() ? std::string("Empty") : CaseName(value));
                         });

TEST(Startup, ResolvesPathsAsConfigured) {
    ScopedBus bus;
    PlantFixture plant;
    // Language files beside the plant directory, a language code in capitals, no status path.
    std::filesystem::rename(plant / "lang", plant.root() + "/lang");
    // CZ must lead to lang/cz/vokrin.cz: the code is used in lower case for both the directory and
    // the extension, which matters where file names are case-sensitive.
    WriteFile(plant.root() + "/lang/language.ini", "[General]\r\nCurrentLanguage=CZ\r\n");
    // Taken relative to the plant directory, with the ".." resolved before the path is logged: the
    // expected line has R/lang, not P/../lang.
    plant.SetIni("LanguageDir", "../lang");
    plant.RemoveIni("StatusFilePath");
    // The parameters file is optional: without it the start must still succeed, with exit code 0
    // and "initialization done 0".
    std::filesystem::remove(plant.root() + "/set/parameters/parameters.ini");

    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    const std::string P = plant.plant();
    const std::string R = plant.root();
    auto has = [&](const std::string& line) {
        return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
    };
    EXPECT_TRUE(has("LanguageIniName  <" + R + "/lang/language.ini>"));
    EXPECT_TRUE(has("LanguageFileName  <" + R + "/lang/cz/vokrin.cz>"));
    // The default " not found" is a usable status file in the working directory.
    EXPECT_TRUE(has("StatusFilePath  <" + P + "/ not found>"));
    EXPECT_TRUE(std::regex_match(ReadFile(plant / " not found"), kStatusAfterRun));
    // A missing parameters file says nothing.
    for (const auto& line : run.log) {
        EXPECT_EQ(line.find("ParamFileName"), std::string::npos) << line;
    }
    EXPECT_TRUE(has("initialization done 0"));
}

// Each start writes a log of its own and keeps the previous runs' logs beside it, the newest as
// vokrin.log.1, three in all; the journal goes on across runs.
TEST(Startup, StartsAFreshLogAndKeepsThePreviousRunsBesideIt) {
    ScopedBus bus;
    PlantFixture plant;
    const std::string log = plant / "data/vokrin.log";
    // A log and three generations. The first start moves them on by one place: this log to .1,
    // "older" to .2 and "older still" to .3. "oldest" is dropped, and no .4 may appear.
    WriteFile(log, "0  00:00:00.000 - a line of an earlier run\r\n");
    WriteFile(log + ".1", "older\r\n");
    WriteFile(log + ".2", "older still\r\n");
    WriteFile(log + ".3", "oldest\r\n");
    const auto first = plant.Start();
    // (Start() adds a stale line to every log it finds, to see that the new one is fresh.)
    EXPECT_TRUE(ReadFile(log + ".1").starts_with("0  00:00:00.000 - a line of an earlier run\r\n"));
    EXPECT_EQ(ReadFile(log + ".2"), "older\r\n");
    EXPECT_EQ(ReadFile(log + ".3"), "older still\r\n");
    EXPECT_FALSE(std::filesystem::exists(log + ".4"));
    EXPECT_EQ(first.log.front(), "initialization");

    const auto second = plant.Start();
    // A count of 1 shows that the second run did not append to the first run's log, which would
    // have brought a second such line with it.
    EXPECT_EQ(std::count(second.log.begin(), second.log.end(), "initialization"), 1);
    EXPECT_EQ(second.log.front(), "initialization");
    EXPECT_NE(ReadFile(log + ".1").find(" - initialization\r\n"), std::string::npos)
        << "the first run's log is not the previous one";
    EXPECT_TRUE(ReadFile(log + ".2").starts_with("0  00:00:00.000 - a line of an earlier run\r\n"));
    // Two runs at three entries each make 6, and index 3 is where the second run begins.
    EXPECT_EQ(second.journal.size(), 6u);
    EXPECT_EQ(second.journal[3], R"({"t": T, "type": "init"})");

    // A log that is a symbolic link stays one; its generations sit beside the file it names.
    TempDir elsewhere;
    const std::string target = elsewhere / "panel.log";
    WriteFile(target, "a linked run\r\n");
    std::filesystem::remove(log);
    std::filesystem::create_symlink(target, log);
    const auto third = plant.Start();
    // The rotation works on the file behind the link: its old contents go to panel.log.1 in the
    // other directory, and the new run is written under the name the link points to.
    EXPECT_TRUE(std::filesystem::is_symlink(log));
    EXPECT_TRUE(ReadFile(target + ".1").starts_with("a linked run\r\n"));
    EXPECT_NE(ReadFile(target).find(" - initialization\r\n"), std::string::npos);
    EXPECT_EQ(third.log.front(), "initialization");

    // An older generation that cannot move on (here the oldest's place is taken by a directory)
    // gives way: the previous run's log is kept all the same, and the log says what was lost.
    std::filesystem::remove(log);
    WriteFile(log, "the run before\r\n");
    std::filesystem::remove(log + ".3");
    // A file cannot be renamed onto a directory, and this one is not empty, so it cannot simply be
    // deleted either. Generation .2 then has nowhere to go and is in the way of .1, yet the
    // previous run's log still has to reach .1.
    std::filesystem::create_directories(log + ".3/in");
    const auto fourth = plant.Start();
    EXPECT_TRUE(ReadFile(log + ".1").starts_with("the run before\r\n"));
    const auto warning = std::find_if(fourth.log.begin(), fourth.log.end(), [](const auto& line) {
        return line.starts_with("WARNING: the log <") &&
               line.find("older logs give way to the previous run's") != std::string::npos;
    });
    EXPECT_NE(warning, fourth.log.end());
}

TEST(Startup, AttachesTheExternalPlantLibrary) {
    ScopedBus bus;
    PlantFixture plant;
    plant.SetIni("PlantLibrary", paths::kTestPlantLibrary);
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    // A missing line yields log.size(). The comparisons below form a chain that ends in a strict
    // less-than against that size, so the last line must be present, and with it the ones before
    // it.
    auto at = [&](const std::string& line) {
        return std::find(run.log.begin(), run.log.end(), line) - run.log.begin();
    };
    // The test library answers LibShOpen with 7 and LibShClose with 8.
    EXPECT_LT(at(std::string("PlantLibrary  <") + paths::kTestPlantLibrary + ">"),
              at("Logon Mem 7"));
    EXPECT_LT(at("Logon Mem 7"), at("initialization done 0"));
    EXPECT_LT(at("initialization done 0"), at("Logout Mem 8"));
    EXPECT_LT(at("Logout Mem 8"), static_cast<std::ptrdiff_t>(run.log.size()));
}

TEST(Startup, ARefusedPlantBusIsLoggedAndLeavesThePanelUnattached) {
    ScopedBus bus;
    bool created = false;
    std::string error;
    // The segment takes the bus's name before the program starts, so the program meets it instead
    // of creating a bus of its own. `created` must come back true, or the test would be
    // overwriting a segment that was already there.
    auto foreign = platform::SharedMemory::CreateOrOpen(bus.name(), 4096, &created, &error);
    ASSERT_TRUE(foreign && created) << error;
    std::memset(foreign->data(), 0x5a, foreign->size());

    PlantFixture plant;
    const auto run = plant.Start();
    // A refused bus is no start-up error: the panel runs unattached, "initialization done" still
    // reports 0, and the exit code is that of a good run.
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    const auto logon = std::find(run.log.begin(), run.log.end(), "Logon Mem -2");
    ASSERT_NE(logon, run.log.end());
    // The reason has to stand directly before the logon line. rfind at position 0 compares the
    // beginning alone, so what follows the opening bracket is left open. The ASSERT above keeps an
    // end iterator from getting here.
    EXPECT_EQ((logon - 1)->rfind("ERROR: plant bus: shared memory " + bus.name() +
                                     " is not a plant bus of layout version 1 (",
                                 0),
              0u)
        << *(logon - 1);
    EXPECT_NE(std::find(logon, run.log.end(), "initialization done 0"), run.log.end());
    // The closing block has four lines: logout, status 4, its text and finalization. The logout
    // line therefore stands at size - 4, at index 26 of a 30-line log, and its -1 shows that
    // nothing was attached.
    EXPECT_EQ(std::find(run.log.begin(), run.log.end(), "Logout Mem -1") - run.log.begin(),
              static_cast<std::ptrdiff_t>(run.log.size()) - 4);
    // The foreign segment was never written.
    const auto* bytes = static_cast<const unsigned char*>(foreign->data());
    // The memory is shared, so a byte that the program had changed to another value would be
    // visible through the test's own mapping.
    EXPECT_TRUE(
        std::all_of(bytes, bytes + foreign->size(), [](unsigned char b) { return b == 0x5a; }));
}

struct NoLogCase {
    const char* name;
    std::function<void(PlantFixture&)> arrange;
    const char* message;
};

void PrintTo(const NoLogCase& c, std::ostream* out) {
    *out << c.name;
}

class StartupWithoutLog : public ::testing::TestWithParam<NoLogCase> {};

TEST_P(StartupWithoutLog, EndsAtOnceAndSaysWhy) {
    const NoLogCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    WriteFile(plant / "status.ini", "[General]\r\nStatus=2\r\n");
    c.arrange(plant);
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 1);
    EXPECT_FALSE(run.process.timedOut);
    // The reason comes first; the lines the log could not take follow it.
    const auto err = SplitLines(run.process.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.front().rfind(Expand(c.message, plant), 0), 0u) << run.process.err;
    // Starts at 1 because the first line is the reason. A further line that is not a complaint
    // about the unwritable log fails the test.
    for (std::size_t i = 1; i < err.size(); ++i) {
        EXPECT_EQ(err[i].rfind("vokrin: log data/vokrin.log not written (", 0), 0u) << err[i];
    }
    EXPECT_EQ(run.status, "[General]\r\nStatus=2\r\n");
    // The first case has no usable data directory and still gets its journal entries, so the
    // journal does not depend on that directory. init_done is missing because start-up ended
    // before that point.
    EXPECT_EQ(run.journal, (std::vector<std::string>{R"({"t": T, "type": "init"})",
                                                     R"({"t": T, "type": "finalization"})"}));
}

const NoLogCase kNoLogCases[] = {
    {"data is a file",
     [](PlantFixture& p) {
         // remove_all, because the directory has a file in it and a plain remove would fail. The
         // name has to be free before a file can take it.
         std::filesystem::remove_all(p / "data");
         WriteFile(p / "data", "not a directory");
     },
     "vokrin: ERROR: cannot create the data directory <{P}/data>: "},
    {"the log is a directory",
     [](PlantFixture& p) { std::filesystem::create_directory(p / "data/vokrin.log"); },
     "vokrin: ERROR: cannot create the log <{P}/data/vokrin.log>: "},
};

INSTANTIATE_TEST_SUITE_P(WithoutADataDirectoryOrLog, StartupWithoutLog,
                         ::testing::ValuesIn(kNoLogCases),
                         [](const auto& param) { return CaseName(param.param.name); });

}  // namespace
}  // namespace vokrin_test
