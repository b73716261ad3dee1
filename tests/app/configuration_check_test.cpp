// `vokrin --check DIR` on the demo plant and on copies of it broken in one place each: what the
// check finds, how it says so, its exit status, and that it leaves the plant untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_support.h"
#include "vokrin_version.h"

namespace vokrin_test {
namespace {

namespace fs = std::filesystem;

// A copy of the demo plant (the plant directory and the parameters next to it).
class DemoCopy {
public:
    DemoCopy() { fs::copy(paths::kDemoDirectory, dir_.path(), fs::copy_options::recursive); }
    const std::string& root() const { return dir_.path(); }
    std::string plant() const { return dir_ / "plant"; }
    std::string operator/(const std::string& relative) const { return plant() + "/" + relative; }

    // Replaces the one occurrence of `from` in the plant's file `file` by `to`.
    void Edit(const std::string& file, const std::string& from, const std::string& to) const {
        std::string text = ReadFile(*this / file);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in " << file;
        ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from << " twice in " << file;
        text.replace(at, from.size(), to);
        WriteFile(*this / file, text);
    }

private:
    TempDir dir_;
};

// `tmp`, when given, is the run's TMPDIR, and XDG_RUNTIME_DIR is not set: the widget set would
// make its runtime directory there.
ProcessResult Check(const std::vector<std::string>& arguments, const std::string& cwd = {},
                    const std::string& tmp = {}) {
    std::vector<std::string> argv{VokrinBinary(), "--check"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDirectory = cwd;
    options.unset = {"QT_QPA_PLATFORM", "DISPLAY"};  // it needs no display
    if (!tmp.empty()) {
        options.environment["TMPDIR"] = tmp;
        options.unset.push_back("XDG_RUNTIME_DIR");
    }
    return RunProcess(argv, options);
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text)) {
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Every file under `root` with its size and modification time, and every directory.
std::string Listing(const std::string& root) {
    std::string listing;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        listing += entry.path().string();
        if (entry.is_regular_file()) {
            listing += " " + std::to_string(entry.file_size()) + " " +
                       std::to_string(entry.last_write_time().time_since_epoch().count());
        }
        listing += "\n";
    }
    return listing;
}

TEST(ConfigurationCheck, TheDemoPlantIsCleanAndEveryControlIsListed) {
    DemoCopy demo;
    const ProcessResult run = Check({"plant"}, demo.root());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(LinesWith(run.out, "  FAULT ").empty()) << run.out;
    EXPECT_TRUE(LinesWith(run.out, "  warning ").empty()) << run.out;
    EXPECT_NE(run.out.find("\n0 faults, 0 warnings\n"), std::string::npos) << run.out;
    // The cells in the order the construction takes them, grouped under the layout file.
    EXPECT_EQ(run.out.rfind("data/vokrin.cfg\n  ok      [0-4] Type: Switch created\n", 0), 0u)
        << run.out;
    for (const char* line :
         {"  ok      [5-4] Type: SiloOpen created", "  ok      [15-0] Type: PC_Status created",
          "  ok      [3-8] Type: Start created",
          "  ok      [LED11] Signal: LED created: I_BeltRunning is DI_002",
          "  ok      [MEASURE2] AnalogSignal: read-out created: Cement, scales 1"}) {
        EXPECT_EQ(LinesWith(run.out, line).size(), 1u) << line << "\n" << run.out;
    }
}

TEST(ConfigurationCheck, WritesNothingTouchesNoBusAndRunsInTheWorkingDirectory) {
    ScopedBus bus;
    DemoCopy demo;
    TempDir tmp;
    WriteFile(demo / "quit", "");  // the panel would delete it; the check leaves it
    const std::string before = Listing(demo.plant() + "/..");
    for (const std::string& runTmp : {std::string(), tmp.path()}) {
        const ProcessResult result = Check({}, demo.plant(), runTmp);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[0-4] Type: Switch created"), std::string::npos);
    }
    EXPECT_EQ(Listing(demo.plant() + "/.."), before);
    EXPECT_EQ(Listing(tmp.path()), "");
    EXPECT_FALSE(Exists(SegmentPath(bus.name())));
}

struct BrokenPlant {
    const char* name;
    const char* file;  // the plant file broken, and how
    const char* from;
    const char* to;
    int exitCode;
    const char* finding;   // the line that names it: file, then severity, [section] key: what
    std::size_t findings;  // faults and warnings in all: what follows from the fault included
    const char* from2 = nullptr;  // a second edit of the file, for a fault that needs two
    const char* to2 = nullptr;
};

// One fault each, made from the demo plant.
const BrokenPlant kBrokenPlants[] = {
    {"ButtonOfAComponentWithoutSwitch", "data/vokrin.cfg",
     "[5-4]\r\nType=SiloOpen\r\nComponent=Cement", "[5-4]\r\nType=SiloOpen\r\nComponent=Belt", 1,
     "data/vokrin.cfg|FAULT   [5-4] Component: SiloOpen discarded: ComponentSwitch:5 =nil Error",
     1},
    {"ButtonWithoutKey", "data/vokrin.cfg",
     "[4-5]\r\nType=BinOpen\r\nComponent=Cement\r\nKeyComponent=C\r\n",
     "[4-5]\r\nType=BinOpen\r\nComponent=Cement\r\n", 1,
     "data/vokrin.cfg|FAULT   [4-5] KeyComponent: BinOpen discarded: ComponentKey Error", 1},
    {"SwitchOfAnUnknownComponent", "data/vokrin.cfg", "[8-4]\r\nType=Switch\r\nComponent=Water",
     "[8-4]\r\nType=Switch\r\nComponent=Watr", 1,
     "data/vokrin.cfg|FAULT   [8-4] Component: Switch discarded: ComponentNum out of range0", 4},
    {"SwitchWithNoSilos", "base.ini", "[Admixture_Bin1]\r\nSilos=2", "[Admixture_Bin1]\r\nSilos=0",
     1, "data/vokrin.cfg|FAULT   [11-4] Component: Switch discarded: Pole out of range0", 4},
    {"SiloFeedingNoBin", "base.ini", "O_AGG2intoBin1=2\r\n", "", 1,
     "base.ini|FAULT   [BinaryOutput_Signals] O_AGG2intoBin1: missing: position 2 of the "
     "Aggregate switch in [0-4] feeds no bin",
     2},
    {"UnknownCellType", "data/vokrin.cfg", "Type=Open\r\n", "Type=Opne\r\n", 1,
     "data/vokrin.cfg|FAULT   [9-8] Type: Opne is no control the panel knows", 1},
    {"UniversalButtonOfAnUnnumberedComponent", "data/vokrin.cfg", "Mixer=7\r\n", "", 1,
     "data/vokrin.cfg|FAULT   [9-8] Component: Open created, but: ComponentNum Error", 2},
    {"LedSignalMissingFromTheBase", "base.ini", "I_SkipUp=3\r\n", "", 1,
     "data/vokrin.cfg|FAULT   [LED12] Signal: LED created, but its signal I_SkipUp is missing "
     "from the base file",
     1},
    {"ReadOutWithoutScales", "base.ini", "Water_Scale1=2\r\n", "", 1,
     "data/vokrin.cfg|FAULT   [MEASURE3] AnalogSignal: read-out created, but the base file", 1},
    {"SupervisorSignalMissing", "base.ini", "I_PC=1\r\n", "", 1,
     "base.ini|FAULT   [BinaryInput_Signals] I_PC: missing: the supervisor reads the PC status", 1},
    {"PictureThatCannotBeDecoded", "data/vokrin.cfg", "Name=plant.png", "Name=base.ini.png", 1,
     "data/vokrin.cfg|FAULT   [Picture] Name: picture file base.ini.png cannot be read", 1},
    {"BaseFileSettingAndLanguageDirectoryMissing", "vokrin.ini",
     "BaseFilePath=base.ini\r\nSettingsFilePath=settings.ini\r\nLanguageDir=lang",
     "SettingsFilePath=settings.ini\r\nLanguageDir=nolang", 1,
     "vokrin.ini|FAULT   [General] BaseFilePath: not set", 3},
    {"PlantLibraryMissing", "vokrin.ini", "EnableReasonDialog=1\r\n",
     "EnableReasonDialog=1\r\nPlantLibrary=nope.so\r\n", 1,
     "vokrin.ini|FAULT   [General] PlantLibrary: names <", 1},
    {"LanguageFileMissing", "lang/language.ini", "CurrentLanguage=cz", "CurrentLanguage=xx", 1,
     "lang/language.ini|FAULT   [General] CurrentLanguage: names <", 2},
    {"StatusFileInAMissingDirectory", "vokrin.ini", "StatusFilePath=status.ini",
     "StatusFilePath=nowhere/status.ini", 1, "vokrin.ini|FAULT   [General] StatusFilePath: names <",
     1},
    {"TwoButtonsOnOneChord", "data/vokrin.cfg",
     "[9-5]\r\nType=Flush\r\nComponent=Water\r\nKeyComponent=W",
     "[9-5]\r\nType=Flush\r\nComponent=Water\r\nKeyComponent=C", 0,
     "data/vokrin.cfg|warning [9-5] KeyComponent: the key chord C + backslash of this Flush is "
     "also that of the Flush in [5-5]: one chord, two commands",
     1},
    // The water switch has one silo: position 1 is its first and last.
    {"SiloChordOnAStartButton", "data/vokrin.cfg", "Belt=B\r\n", "Belt=W\r\n", 0,
     "data/vokrin.cfg|warning [9-4] KeyComponent: the key chord W + keypad 1 of this SiloOpen is "
     "also that of the universal button in [3-8]: one chord, two commands",
     1},
    {"ComponentKeyNoControlUses", "data/vokrin.cfg", "Belt=B\r\n", "Belt=B\r\nDust=Q\r\n", 0,
     "data/vokrin.cfg|warning [KeyComponent] Dust: no control of the panel belongs to Dust: its "
     "key Q works no chord",
     1},
    {"ComponentKeyOfAnotherComponent", "data/vokrin.cfg", "Belt=B\r\n", "Belt=B\r\nDust=B\r\n", 0,
     "data/vokrin.cfg|warning [KeyComponent] Dust: no control of the panel belongs to Dust", 1},
    // Names match in any ASCII case, as the panel reads them: the key is the belt's.
    {"ComponentKeyInAnotherCase", "data/vokrin.cfg", "Belt=B\r\n", "bELT=B\r\n", 0,
     "data/vokrin.cfg|ok      [3-8] Type: Start created", 0},
    {"UniversalButtonWithoutKey", "data/vokrin.cfg", "Belt=B\r\n", "", 1,
     "data/vokrin.cfg|FAULT   [3-8] Component: Start created, but: ComponentKey Error (the "
     "entries of Belt in [NumComponent], [NumBin] and [KeyComponent])",
     2},
    // "ListType" gives the switch cells a start button too: the finding names that button.
    {"UniversalButtonOnSwitchCellsWithoutKey", "data/vokrin.cfg", "LiftUp=4\r\n",
     "LiftUp=4\r\nSwitch=6\r\n", 1,
     "data/vokrin.cfg|FAULT   [0-4] Component: universal start button ([ListType] Switch=6) "
     "created, but: ComponentKey Error (the entries of Aggregate in [NumComponent], [NumBin] and "
     "[KeyComponent])",
     8},  // each of the four switch cells: the button's fault, and it lies on the switch
    {"UniversalButtonWithoutComponent", "data/vokrin.cfg", "[3-8]\r\nType=Start\r\nComponent=Belt",
     "[3-8]\r\nType=Start\r\nComponent=", 1,
     "data/vokrin.cfg|FAULT   [3-8] Component: Start created, but: ComponentName Error (the cell "
     "names no \"Component\")",
     1},
    // The key's log line reads "ComponentKey Error(69)": the button is fine all the same.
    {"ComponentKeyWhoseTextReadsError", "data/vokrin.cfg",
     "[4-5]\r\nType=BinOpen\r\nComponent=Cement\r\nKeyComponent=C",
     "[4-5]\r\nType=BinOpen\r\nComponent=Cement\r\nKeyComponent=Error", 0,
     "data/vokrin.cfg|ok      [4-5] Type: BinOpen created", 0},
    // Keypad 1 is a's key: the silo-open buttons' position 1 and the belt's own start.
    {"ComponentKeyThatIsASecondKey", "data/vokrin.cfg", "Belt=B\r\n", "Belt=a\r\n", 0,
     "data/vokrin.cfg|warning [KeyComponent] Belt: the component key a (97) is the keypad 1 key, "
     "a second key of the chords of the SiloOpen in [1-4], [5-4], [9-4], [12-4] and the universal "
     "button in [3-8]: one chord can fire two commands, or the key alone one",
     1},
    {"SecondSwitchOfAComponent", "data/vokrin.cfg", "[4-4]\r\nType=Switch\r\nComponent=Cement",
     "[4-4]\r\nType=Switch\r\nComponent=Cement\r\n[6-4]\r\nType=Switch\r\nComponent=Cement", 0,
     "data/vokrin.cfg|warning [6-4] Component: Switch: a second switch of component 2 (Cement); "
     "the one in [4-4] stays on the panel but steers nothing",
     1},
    // A second switch that fails its checks takes nothing from the first: only its fault.
    {"DiscardedSecondSwitchOfAComponent", "data/vokrin.cfg",
     "[4-4]\r\nType=Switch\r\nComponent=Cement",
     "[4-4]\r\nType=Switch\r\nComponent=Cement\r\n[6-4]\r\nType=Switch\r\nComponent=Cement2", 1,
     "data/vokrin.cfg|FAULT   [6-4] Component: Switch discarded: Pole out of range0", 1,
     "Cement=2\r\n", "Cement=2\r\nCement2=2\r\n"},
    {"ComponentNumberBeyondAByte", "data/vokrin.cfg", "Cement=2\r\n", "Cement=258\r\n", 0,
     "data/vokrin.cfg|warning [NumComponent] Cement: 258 is outside 0 to 255: the switch and "
     "buttons take it as 2",
     1},
    {"NegativeComponentNumber", "data/vokrin.cfg", "Belt=5\r\n", "Belt=-251\r\n", 0,
     "data/vokrin.cfg|warning [NumComponent] Belt: -251 is outside 0 to 255: the switch and "
     "buttons take it as 5",
     1},
    {"LargeRangeZero", "../set/parameters/parameters.ini", "[Admixture_Scale1]\r\nRange=2000",
     "[Admixture_Scale1]\r\nRange=0", 1,
     "../set/parameters/parameters.ini|FAULT   [Admixture_Scale1] Range: zero, missing or not a "
     "number: Admixture_Scale1 cannot show its fine range",
     1},
    // Bin 1 has four silos: the switch never reads a fifth.
    {"SiloOutputNoPositionReaches", "base.ini", "O_AGG4intoBin1=4\r\n",
     "O_AGG4intoBin1=4\r\nO_AGG5intoBin1=11\r\n", 0,
     "base.ini|warning [BinaryOutput_Signals] O_AGG5intoBin1: no position of the Aggregate switch "
     "in [0-4] reaches it: the switch reads silos 1 to 4 of bin 1 ([Aggregate_Bin1] Silos)",
     1},
    // Silo 1 also feeds a second bin: position 1 takes that one, and bin 1 never.
    {"SiloOutputALaterBinHides", "base.ini", "[Aggregate]\r\nBins=1",
     "[Aggregate]\r\nBins=2\r\n[Aggregate_Bin2]\r\nSilos=1\r\nCorrespondingScale=1", 0,
     "base.ini|warning [BinaryOutput_Signals] O_AGG1intoBin1: no position of the Aggregate switch "
     "in [0-4] reaches it: position 1 takes bin 2, the highest bin silo 1 feeds",
     1, "O_AGG4intoBin1=4\r\n", "O_AGG4intoBin1=4\r\nO_AGG1intoBin2=11\r\n"},
    {"PictureOfAnotherSize", "data/vokrin.cfg", "Width=896", "Width=900", 0,
     "data/vokrin.cfg|warning [Picture] Width: 900, but plant.png is 896 x 560 pixels: the window "
     "is blank right of it",
     1},
    {"PictureTallerThanTheWindow", "data/vokrin.cfg", "Height=560", "Height=520", 0,
     "data/vokrin.cfg|warning [Picture] Height: 520, but plant.png is 896 x 560 pixels: the "
     "window cuts off its bottom part",
     1},
    {"HintMissingFromTheLanguageFile", "data/vokrin.cfg", "HintName=BeltStart",
     "HintName=BeltStrat", 0,
     "lang/cz/vokrin.cz|warning [Dictionary] BeltStrat: missing: the panel shows the key itself in "
     "place of its text",
     1},
    {"BinsOutOfRange", "base.ini", "[Water]\r\nBins=1", "[Water]\r\nBins=300", 0,
     "data/vokrin.cfg|warning [8-4] Component: Switch: Water Bins 300 out of range, reading bins "
     "1 to 255",
     1},
    {"UnknownColourWithControlCharacters", "data/vokrin.cfg", "[LED1]\r\nColor=Y",
     "[LED1]\r\nColor=\x1b[31m\xc2\x9b"
     "2J",
     0,
     "data/vokrin.cfg|warning [LED1] Color: \\x1B[31m\\xC2\\x9B2J is no colour the panel "
     "knows: shown red",
     1},
    // The first and the last C1 control are escaped; the no-break space after them is text.
    {"UnknownColourWithTheEdgesOfTheC1Controls", "data/vokrin.cfg", "[LED1]\r\nColor=Y",
     "[LED1]\r\nColor=\xc2\x80"
     "Y\xc2\x9f\xc2\xa0"
     "Y",
     0,
     "data/vokrin.cfg|warning [LED1] Color: \\xC2\\x80Y\\xC2\\x9F\xc2\xa0Y is no colour the "
     "panel knows: shown red",
     1},
    {"PcStatusOffThePicture", "data/vokrin.cfg", "Type=PC_Status\r\n",
     "Type=PC_Status\r\nOffsetX=5000\r\n", 0,
     "data/vokrin.cfg|warning [15-0] PC_Status at 5840,0 (49 x 49) is not wholly on the picture",
     1},
    {"LedOutsideThePicture", "data/vokrin.cfg", "[LED1]\r\nColor=Y\r\nX=32",
     "[LED1]\r\nColor=Y\r\nX=890", 0,
     "data/vokrin.cfg|warning [LED1] LED at 890,174 (8 x 8) is not wholly on the picture (896 x "
     "560)",
     1},
    // The window is wider than the picture: an LED in the blank strip is off the picture.
    {"LedBesideAPictureNarrowerThanTheWindow", "data/vokrin.cfg", "[LED1]\r\nColor=Y\r\nX=32",
     "[LED1]\r\nColor=Y\r\nX=950", 0,
     "data/vokrin.cfg|warning [LED1] LED at 950,174 (8 x 8) is not wholly on the picture (896 x "
     "560)",
     2, "Width=896", "Width=1000"},  // with the warning about the Width itself
    {"LedOnAButton", "data/vokrin.cfg", "[LED1]\r\nColor=Y\r\nX=32\r\nY=174",
     "[LED1]\r\nColor=Y\r\nX=100\r\nY=290", 0,
     "data/vokrin.cfg|warning [LED1] LED at 100,290 (8 x 8) lies on the Flush in [1-5]", 1},
};

void PrintTo(const BrokenPlant& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenPlantCheck : public testing::TestWithParam<BrokenPlant> {};

TEST_P(BrokenPlantCheck, NamesTheFaultWithItsFileSectionAndKey) {
    const BrokenPlant& broken = GetParam();
    DemoCopy demo;
    demo.Edit(broken.file, broken.from, broken.to);
    if (broken.from2 != nullptr) {
        demo.Edit(broken.file, broken.from2, broken.to2);
    }
    const ProcessResult run = Check({demo.plant()});
    EXPECT_EQ(run.exitCode, broken.exitCode) << run.out << run.err;

    const std::string expected = broken.finding;
    std::string file = expected.substr(0, expected.find('|'));
    if (file.starts_with("../")) {  // outside the plant directory: shown by its absolute path
        file = fs::canonical(demo.root()).string() + file.substr(2);
    }
    const std::string line = "  " + expected.substr(expected.find('|') + 1);
    // The line stands in its file's group: after the file's name, with only that file's lines
    // (indented) in between.
    const std::string out = "\n" + run.out;
    const std::size_t group = out.find("\n" + file + "\n");
    const std::size_t at = out.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.out;
    ASSERT_NE(group, std::string::npos) << run.out;
    EXPECT_LT(group, at);
    for (std::size_t p = out.find('\n', group + 1); p < at; p = out.find('\n', p + 1)) {
        EXPECT_EQ(out.compare(p + 1, 2, "  "), 0) << "another file's group before the line:\n"
                                                  << run.out;
    }
    // Nothing else is wrong with the plant: only what follows from the one fault.
    const auto faults = LinesWith(run.out, "  FAULT ");
    const auto warnings = LinesWith(run.out, "  warning ");
    EXPECT_EQ(faults.size() + warnings.size(), broken.findings) << run.out;
}

INSTANTIATE_TEST_SUITE_P(, BrokenPlantCheck, testing::ValuesIn(kBrokenPlants),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ConfigurationCheck, WithoutItsFilesThePanelWouldNotStart) {
    DemoCopy demo;
    fs::remove(demo / "data/vokrin.cfg");
    const ProcessResult run = Check({demo.plant()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("data/vokrin.cfg\n  FAULT   is not found: the panel cannot start\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the panel would stop at start-up"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists(demo / "data/vokrin.log"));
}

TEST(ConfigurationCheck, ALogThePanelCannotWriteIsAFault) {
    DemoCopy demo;
    fs::create_directories(demo / "data/vokrin.log");
    const ProcessResult run = Check({demo.plant()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("data/vokrin.log\n  FAULT   is not a regular file: the panel cannot "
                           "start\n"),
              std::string::npos)
        << run.out;
}

// A status file on one of the logs the panel keeps of its earlier runs would overwrite it at every
// status change: each generation is refused as the panel refuses it.
TEST(ConfigurationCheck, AStatusFileOnAKeptLogIsAFault) {
    for (const std::string kept : {"data/vokrin.log.1", "data/vokrin.log.2", "data/vokrin.log.3"}) {
        SCOPED_TRACE(kept);
        DemoCopy demo;
        demo.Edit("vokrin.ini", "StatusFilePath=status.ini", "StatusFilePath=" + kept);
        const ProcessResult run = Check({demo.plant()});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::string path = fs::canonical(demo.plant()).string() + "/" + kept;
        EXPECT_NE(run.out.find("vokrin.ini\n  FAULT   [General] StatusFilePath: StatusFilePath  <" +
                               path + "> names a log of an earlier run <" + path +
                               ">; it is not overwritten\n"),
                  std::string::npos)
            << run.out;
    }
}

// The parameters file is read for the read-outs' ranges only: that it cannot be read is said
// with it, not only as the keys the read-outs miss.
TEST(ConfigurationCheck, AnIniFileThatCannotBeReadIsAFault) {
    DemoCopy demo;
    const std::string parameters = demo.root() + "/set/parameters/parameters.ini";
    fs::remove(parameters);
    fs::create_directory(parameters);
    const ProcessResult run = Check({demo.plant()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(fs::canonical(parameters).string() +
                           "\n  FAULT   cannot be read (not a regular file); its keys take their "
                           "defaults\n"),
              std::string::npos)
        << run.out;
}

#ifndef _WIN32
// With the Modbus link as the plant library, modbus.ini is checked as the link reads it.
TEST(ConfigurationCheck, TheModbusLinksSettingsAreChecked) {
    const struct {
        const char* what;
        const char* settings;  // nullptr: no file
        int status;
        std::vector<std::string> lines;  // under "modbus.ini", in this order
    } cases[] = {
        {"usable",
         "[Modbus]\r\nHost=192.0.2.7\r\nPort=1502\r\nHeartbeat=holding:100\r\n",
         0,
         {"  ok      [Modbus] Host: the Modbus link reaches 192.0.2.7:1502, unit 1, heartbeat "
          "holding:100 every 100 ms"}},
        {"usable without a heartbeat",
         "[Modbus]\r\nHost=192.0.2.7\r\n",
         0,
         {"  warning [Modbus] Heartbeat: missing: a panel that is killed, frozen or cut off can "
          "leave a command standing in the controller; name a holding register the controller's "
          "watchdog watches",
          "  ok      [Modbus] Host: the Modbus link reaches 192.0.2.7:502, unit 1"}},
        {"missing", nullptr, 1, {"  FAULT   the file does not exist"}},
        {"every kind of bad line",
         "[Modbus]\r\nHost=\r\nTimeout=10\r\nPrt=1\r\nHeartbeat=coil:1\r\n[Map]\r\n"
         "M_Bin=holding:9\r\n"
         "M_Silo=holding:9\r\nDI_004=holding:x\r\n",
         1,
         {"  FAULT   [Modbus] Host: missing or empty; it names the controller",
          "  FAULT   [Modbus] Timeout: \"10\" is not a whole number from 20 to 5000 ms",
          "  warning [Modbus] Prt: not a key of the link (Host, Port, Unit, ScanPeriod, Timeout, "
          "Heartbeat, HeartbeatPeriod)",
          "  FAULT   [Modbus] Heartbeat: \"coil:1\": the heartbeat is written to a holding "
          "register",
          "  warning [Map] M_Silo: holding:9 is also M_Bin's address",
          "  FAULT   [Map] DI_004: \"holding:x\": the address is not a decimal number from 0 to "
          "65535"}},
        // Skip's register is Mixer's and M_Silo's: two findings on one key, both listed.
        {"two findings on one key",
         "[Modbus]\r\nHost=192.0.2.7\r\nHeartbeat=holding:100\r\n[Map]\r\nMixer=holding:2\r\n"
         "Skip=holding:2\r\n",
         0,
         {"  warning [Map] Skip: holding:2 is also Mixer's address",
          "  warning [Map] Mixer: holding:2 is also M_Silo's address (its default)",
          "  warning [Map] Skip: holding:2 is also M_Silo's address (its default)",
          "  ok      [Modbus] Host: the Modbus link reaches 192.0.2.7:502, unit 1, heartbeat "
          "holding:100 every 100 ms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoCopy demo;
        demo.Edit("vokrin.ini", "[General]",
                  std::string("[General]\r\nPlantLibrary=") + paths::kModbusLibrary);
        if (c.settings != nullptr) {
            WriteFile(demo / "modbus.ini", c.settings);
        }
        const ProcessResult run = Check({demo.plant()});
        EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
        std::string expected = "modbus.ini\n";
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    }
}

// A copy of the Modbus link under another name is recognised by the settings file beside it:
// its settings are checked all the same. Without one, nothing tells it from a station's library.
TEST(ConfigurationCheck, ARenamedModbusLinkIsCheckedByItsSettingsFile) {
    const struct {
        const char* what;
        const char* settings;  // nullptr: no file
        int status;
        const char* line;  // under "modbus.ini"; nullptr: no such group
    } cases[] = {
        {"a bad value", "[Modbus]\r\nHost=192.0.2.7\r\nHeartbeat=holding:100\r\nTimeout=10\r\n", 1,
         "  FAULT   [Modbus] Timeout: \"10\" is not a whole number from 20 to 5000 ms"},
        {"no settings file", nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoCopy demo;
        fs::copy_file(paths::kModbusLibrary, demo / "station-link.so");
        demo.Edit("vokrin.ini", "[General]", "[General]\r\nPlantLibrary=station-link.so");
        if (c.settings != nullptr) {
            WriteFile(demo / "modbus.ini", c.settings);
        }
        const ProcessResult run = Check({demo.plant()});
        EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
        if (c.line != nullptr) {
            EXPECT_NE(run.out.find(std::string("modbus.ini\n") + c.line + "\n"), std::string::npos)
                << run.out;
        } else {
            EXPECT_EQ(run.out.find("modbus.ini"), std::string::npos) << run.out;
        }
    }
}
#endif

// The program's other options: no panel starts and nothing is written.
TEST(CommandLine, VersionAndHelp) {
    TempDir dir;
    ProcessOptions options;
    options.workingDirectory = dir.path();
    const struct {
        std::vector<std::string> args;
        const char* out;  // the whole standard output, or its start
        bool whole;
    } cases[] = {
        {{"--version"}, "vokrin " VOKRIN_VERSION "\n", true},
        {{"--help"}, "usage: vokrin ", false},
        {{"-h"}, "usage: vokrin ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> argv = {VokrinBinary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = RunProcess(argv, options, std::chrono::seconds(20));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.whole) {
            EXPECT_EQ(run.out, c.out);
        } else {
            EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
            EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "it wrote into its directory";
    }
}

TEST(ConfigurationCheck, UsageErrors) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {dir.path(), "extra"}, {"--verbose"}, {""}, {dir / "missing"}};
    for (const auto& arguments : cases) {
        const ProcessResult run = Check(arguments);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
}  // namespace vokrin_test
