// The application shell and the panel construction, run end to end: the real program in fixture
// plants, each with its own plant bus, checked through the log, the status file and the position
// file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string_view>

#include "plant_fixture.h"

namespace vokrin_test {
namespace {

// The lines between two markers of the log (from `first` up to, not including, `end`).
std::vector<std::string> Between(const std::vector<std::string>& log, const std::string& first,
                                 const std::string& end) {
    // The search for `end` starts where `first` was found, so an earlier occurrence of `end` is
    // passed over. If `first` is missing, both searches stop at the end of the log and the result
    // is empty; if just `end` is missing, the result runs to the log's last line.
    const auto from = std::find(log.begin(), log.end(), first);
    const auto to = std::find(from, log.end(), end);
    return {from, to};
}

bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// A line that is not there gets log.size(), one more than the last valid index. In
// EXPECT_LT(At(a), At(b)) a missing `a` therefore fails the check, since no position is larger
// than that.
std::ptrdiff_t At(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
}

const std::vector<std::string>& kDestroy = kDestroyLines;

const std::vector<std::string> kEmptyScans = {"{Switch}",   "{SiloOpen}",  "{BinOpen}",
                                              "{BinFlush}", "{PC_Status}", "{Other}",
                                              "{LEDS}",     "{MEASURE}"};

TEST(Shell, RunsUntilTheQuitFileAndShutsDownInOrder) {
    // The bus is declared before the plant and so is destroyed after it, because locals go in
    // reverse order of declaration. The other tests keep the same order.
    ScopedBus bus;
    PlantFixture plant;
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;

    // Creation, the scans of a layout without cells, status 2; then the quit file and shutdown.
    std::vector<std::string> expected = {"DEBUG: init1", "DEBUG: picture file name: plant.png"};
    expected.insert(expected.end(), kEmptyScans.begin(), kEmptyScans.end());
    // The focus supervisor starts last; without "I_PC" it follows the input DI_255, the fourth
    // variable of a fresh bus.
    expected.insert(expected.end(), {"   StatusPCIndex  4", "WriteStatus = 2",
                                     "WriteStatusText = OK", "INFO: quit file found, exiting..."});
    expected.insert(expected.end(), kDestroyWithSupervisorLines.begin(),
                    kDestroyWithSupervisorLines.end());
    // Comparing the whole vectors fails on an extra, missing or reordered line alike. Between
    // leaves out its end marker, so "Logout Mem 0" is not part of `expected` and has its own check
    // on run.closing.
    EXPECT_EQ(WithoutSupervisorLines(Between(run.log, "DEBUG: init1", "Logout Mem 0")), expected);
    EXPECT_LT(At(run.log, "PanelFocus Terminated 0"), At(run.log, "*** Focus Terminated "));
    EXPECT_LT(At(run.log, "*** Focus Terminated "), At(run.log, "All threads terminated"));
    EXPECT_EQ(run.closing.front(), "Logout Mem 0");  // the configuration unit's lines come last
    EXPECT_FALSE(Exists(plant / "quit"));
    // The supervisor put the hidden window where the (missing) position file says, 100, 100;
    // shutdown saved that.
    EXPECT_EQ(ReadFile(plant / "data/position.ini"), "[Position]\r\nTop=100\r\nLeft=100\r\n");
}

TEST(Shell, AStaleQuitFileIsDeletedAndOnlyALaterOneEndsTheProgram) {
    ScopedBus bus;
    PlantFixture plant;
    WriteFile(plant / "quit", "left over");
    const auto run = plant.Start();  // creates the quit file only once the panel is up
    EXPECT_EQ(run.process.exitCode, 0);
    const auto warning = At(run.log, "WARNING: stale quit file found, deleting it...");
    // Together with the two checks below this fixes one order: creation, stale-file warning,
    // status 2, quit message. The quit message after status 2 shows that the stale file did not
    // end the program.
    EXPECT_LT(At(run.log, "DEBUG: init1"), warning);
    EXPECT_LT(warning, At(run.log, "WriteStatus = 2"));
    EXPECT_LT(At(run.log, "WriteStatus = 2"), At(run.log, "INFO: quit file found, exiting..."));
    EXPECT_FALSE(Exists(plant / "quit"));
}

TEST(Shell, AQuitFileThatCannotBeDeletedEndsThePanelAndSaysWhy) {
    ScopedBus bus;
    PlantFixture plant;
    // A directory that holds another one cannot be removed by a plain delete, as a file or an
    // empty directory could, so the deletion fails whatever rights the user has.
    std::filesystem::create_directories(plant / "quit/kept");
    auto child = plant.Launch();
    const auto run = plant.Finish(*child, false);
    EXPECT_EQ(run.process.exitCode, 0);
    // The reason is the system's own text, in the locale's language.
    const std::string start =
        "WARNING: the quit file <" + plant.plant() + "/quit> cannot be deleted (";
    const std::string end = "); it ends the next start too";
    // The text between `start` and `end` is the system's reason and is not compared. The count has
    // to be exactly 2, so a third warning fails the test just as a missing one does.
    EXPECT_EQ(std::count_if(run.log.begin(), run.log.end(),
                            [&](const std::string& line) {
                                return line.starts_with(start) && line.ends_with(end);
                            }),
              2)
        << "once at the start, once at the end";
    EXPECT_TRUE(Has(run.log, "INFO: quit file found, exiting..."));
    EXPECT_TRUE(Exists(plant / "quit/kept"));
}

TEST(Shell, AfterAStartUpErrorItEndsByItselfWithStatus11) {
    ScopedBus bus;
    PlantFixture plant;
    std::filesystem::remove(plant / "base.ini");
    WriteFile(plant / "data/vokrin.cfg", std::string(kEmptyLayout) + "[2-2]\r\nType=PC_Status\r\n");
    const std::string position = "[Position]\r\nTop=200\r\nLeft=300\r\n";
    WriteFile(plant / "data/position.ini", position);
    const auto run = plant.Start();  // never ready: it must end without a quit file
    EXPECT_EQ(run.process.exitCode, 1);
    // The window was never placed: the operator's saved position stays.
    EXPECT_EQ(ReadFile(plant / "data/position.ini"), position);
    EXPECT_FALSE(run.process.timedOut);
    std::vector<std::string> expected = {"DEBUG: init1", "ERROR: init error", "WriteStatus = 11",
                                         "WriteStatusText = Error Initialization"};
    expected.insert(expected.end(), kDestroy.begin(), kDestroy.end());
    // The end marker is "Logout Mem -1", not 0 as after a good start, because the start-up chain
    // stopped at the base file, before the plant bus was attached.
    EXPECT_EQ(Between(run.log, "DEBUG: init1", "Logout Mem -1"), expected);
    EXPECT_FALSE(Has(run.log, "{Switch}"));  // nothing of the panel was built
    // The file holds 4 and not 11, since the shut-down writes its own status over that of the
    // failed start. That is why 11 is looked for in the log.
    EXPECT_NE(run.status.find("[General]\r\nStatus=4\r\n"), std::string::npos);
}

struct LayoutCase {
    const char* name;
    std::string layout;  // after the picture section
    // The log lines of the scans, from "{Switch}" up to "{MEASURE}" and what follows it.
    std::vector<std::string> scans;
};

// GoogleTest finds this overload through the namespace of the type and prints the name when a case
// fails, instead of the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class ShellScans : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ShellScans, ReadTheLayoutFileByItsRules) {
    const LayoutCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    // The picture section is put in front of the case's layout because without a readable picture
    // the construction stops before the scans.
    WriteFile(plant / "data/vokrin.cfg", "[picture]\r\nName=plant.png\r\n" + c.layout);
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    // Up to the focus supervisor, started last.
    const auto statusPC = std::find_if(run.log.begin(), run.log.end(), [](const auto& line) {
        return line.rfind("   StatusPCIndex  ", 0) == 0;
    });
    // The vector passed in ends before the StatusPCIndex line, which comes ahead of "WriteStatus =
    // 2" in a good run. Between then does not meet its end marker and returns everything from
    // "{Switch}" on. Without a StatusPCIndex line the whole log is passed and the marker ends the
    // range.
    EXPECT_EQ(Between({run.log.begin(), statusPC}, "{Switch}", "WriteStatus = 2"), c.scans);
}

// The headings are fixed; the parameters fill in the lines under three of them. There is no
// parameter for LED lines, so the layout with LEDs builds its list by hand.
std::vector<std::string> Scans(const std::vector<std::string>& pcStatus,
                               const std::vector<std::string>& other,
                               const std::vector<std::string>& measure) {
    std::vector<std::string> lines = {"{Switch}", "{SiloOpen}", "{BinOpen}", "{BinFlush}",
                                      "{PC_Status}"};
    lines.insert(lines.end(), pcStatus.begin(), pcStatus.end());
    lines.push_back("{Other}");
    lines.insert(lines.end(), other.begin(), other.end());
    lines.push_back("{LEDS}");
    lines.push_back("{MEASURE}");
    lines.insert(lines.end(), measure.begin(), measure.end());
    return lines;
}

using namespace std::string_literals;

// In the first case [3-5] and [20-20] count as cells, while a leading zero, an underscore and
// column 21 do not. In the universal case Cement's numbers 2 and 3 are taken, but Water's 256 and
// 0 both give Error; Mixer's key is 77, the code of its first letter M. Cell [0-5] shows up under
// both "{PC_Status}" and "{Other}", cell [0-4] of type Nothing under neither. Of the two [2-2]
// sections in the last case, the first one's Type is used.
const LayoutCase kLayoutCases[] = {
    {"cell sections are column-row in plain decimal",
     "[3-5]\r\nType=PC_Status\r\n[03-5]\r\nType=PC_Status\r\n[3_5]\r\nType=PC_Status\r\n"
     "[21-0]\r\nType=PC_Status\r\n[20-20]\r\nType=PC_Status\r\n",
     Scans({"IniSection 3-5", "IniSection 20-20"}, {}, {})},
    {"a type is compared exactly, a section name without regard to case",
     "[1-1]\r\nType=pc_status\r\n[pc]\r\n[1-2]\r\ntype=PC_Status\r\n",
     Scans({"IniSection 1-2"}, {}, {})},
    {"universal cells: their kind, and a component definition read afresh for each cell",
     "[ListType]\r\nLiftUp=4\r\nClose=9\r\nStart=6\r\nNothing=3\r\nPC_Status=7\r\n"
     "[NumComponent]\r\nCement=2\r\nWater=256\r\n[NumBin]\r\nCement=3\r\nWater=0\r\n"
     "[KeyComponent]\r\nCement=Mixer\r\n"
     "[0-1]\r\nType=LiftUp\r\nComponent=Cement\r\n"
     "[0-2]\r\nType=Close\r\n"
     "[0-3]\r\nType=Start\r\nComponent=Water\r\n"
     "[0-4]\r\nType=Nothing\r\nComponent=Cement\r\n"
     "[0-5]\r\nType=PC_Status\r\nComponent=Cement\r\n",
     Scans(
         {"IniSection 0-5"},
         {"  IniSection 0-1", "   ComponentNum 2", "   BinNum 3", "   ComponentKey Mixer(77)",
          ".   Key1 77.   Key2 38.   CompNum 2.   BinNum 3.   FuncNum 12", "  IniSection 0-2",
          "   ComponentName Error", ".   Key1 0.   Key2 37.   CompNum 0.   BinNum 0.   FuncNum 11",
          "  IniSection 0-3", "   ComponentNum Error", "   BinNum Error", "   ComponentKey Error",
          ".   Key1 0.   Key2 97.   CompNum 0.   BinNum 0.   FuncNum 1", "  IniSection 0-5",
          "   ComponentNum 2", "   BinNum 3", "   ComponentKey Mixer(77)",
          ".   Key1 77.   Key2 96.   CompNum 2.   BinNum 3.   FuncNum 0"},
         {})},
    {"read-outs: only those with an analog signal, with precision and component",
     "[NumComponent]\r\nAI_03=2\r\n[MEASURE1]\r\nAnalogSignal=AI_03\r\nPrecision=1\r\n"
     "[MEASURE2]\r\nX=5\r\nPrecision=2\r\n[MEASURE10]\r\nAnalogSignal=AI_07\r\n"
     "[MEASURE11]\r\nAnalogSignal=AI_09\r\n",
     Scans({}, {}, {"AI_03 1 2        ThreadNum 1", "AI_07 0 0        ThreadNum 10"})},
    {"LEDs: only those with a colour; an unknown colour is said and shown red",
     "[LED1]\r\nColor=green\r\nSignal=DI_001\r\n[LED2]\r\nSignal=DI_002\r\n"
     "[LED3]\r\nColor=Blue\r\n",
     [] {
         // The signal name is padded to 32 characters: DI_001 has 6 and gets 26 spaces, and LED3,
         // which has no signal, gets 32. LED2 has a signal but no colour, so no line is expected
         // for it. The warning about Blue comes before LED3's own line.
         std::vector<std::string> lines = {"{Switch}",
                                           "{SiloOpen}",
                                           "{BinOpen}",
                                           "{BinFlush}",
                                           "{PC_Status}",
                                           "{Other}",
                                           "{LEDS}",
                                           " LED1   DI_001" + std::string(26, ' ') + "  ",
                                           "WARNING: LED3 Color Blue unknown, shown red",
                                           " LED3   " + std::string(32, ' ') + "  ",
                                           "{MEASURE}"};
         return lines;
     }()},
    {"garbage, binary bytes, duplicate sections, huge numbers and long names",
     "\x01\x02garbage without equals\r\n[1-1\r\n=no key\r\n\0\0\0\xff\r\n[2-2]\r\n"s +
         "Type=PC_Status\r\nOffsetX=99999999999\r\nOffsetY=-2147483648\r\n[2-2]\r\n"
         "Type=Switch\r\n[" +
         std::string(5000, 'S') + "]\r\n" + std::string(5000, 'k') + "=" + std::string(5000, 'v') +
         "\r\n[MEASURE3]\r\nAnalogSignal=" + std::string(3000, 'A') +
         "\r\nPrecision=2147483647\r\n",
     Scans({"IniSection 2-2"}, {}, {std::string(3000, 'A') + " 2147483647 0        ThreadNum 3"})},
};

INSTANTIATE_TEST_SUITE_P(EachLayout, ShellScans, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& param) { return CaseName(param.param.name); });

struct WindowSizeCase {
    const char* width;
    const char* height;
    std::vector<std::string> warnings;
};

void PrintTo(const WindowSizeCase& c, std::ostream* out) {
    *out << c.width << " x " << c.height;
}

// "-5" must not name the case of "5".
std::string SignedCaseName(std::string_view value) {
    return value.starts_with('-') ? "Minus" + CaseName(value.substr(1)) : CaseName(value);
}

class ShellWindowSize : public ::testing::TestWithParam<WindowSizeCase> {};

TEST_P(ShellWindowSize, OutOfRangeIsKeptWithinBounds) {
    const WindowSizeCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    WriteFile(plant / "data/vokrin.cfg", std::string("[Picture]\r\nName=plant.png\r\nWidth=") +
                                             c.width + "\r\nHeight=" + c.height + "\r\n");
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_TRUE(Has(run.log, "WriteStatus = 2"));
    // The listed warnings must be in the log. For a case with an empty list the loop does nothing,
    // and reaching status 2 with exit code 0 is what counts.
    for (const auto& warning : c.warnings) {
        EXPECT_TRUE(Has(run.log, warning)) << warning;
    }
}

// Values outside the range are moved to its nearer end: 0 and -5 become 10, and 2147483647, the
// largest signed 32-bit integer, becomes 16384. The height 480 lies inside. The text "abc" is no
// number, and no warning is listed for it.
const WindowSizeCase kWindowSizeCases[] = {
    {"0",
     "-5",
     {"WARNING: Picture Width 0 out of range, using 10",
      "WARNING: Picture Height -5 out of range, using 10"}},
    {"2147483647", "480", {"WARNING: Picture Width 2147483647 out of range, using 16384"}},
    {"abc", "480", {}},
};

INSTANTIATE_TEST_SUITE_P(EachSize, ShellWindowSize, ::testing::ValuesIn(kWindowSizeCases),
                         [](const auto& param) {
                             return "Width" + SignedCaseName(param.param.width) + "Height" +
                                    SignedCaseName(param.param.height);
                         });

struct UnreadablePictureCase {
    const char* name;
    const char* picture;  // the layout's picture; nullptr: the layout has no picture section
    std::function<void(PlantFixture&)> arrange;
    std::string error;  // the log line
};

void PrintTo(const UnreadablePictureCase& c, std::ostream* out) {
    *out << c.name;
}

class ShellUnreadablePicture : public ::testing::TestWithParam<UnreadablePictureCase> {};

TEST_P(ShellUnreadablePicture, StopsTheConstructionButNotTheQuitFile) {
    const UnreadablePictureCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    c.arrange(plant);
    WriteFile(plant / "data/vokrin.cfg",
              c.picture != nullptr ? std::string("[Picture]\r\nName=") + c.picture + "\r\n"
                                   : std::string("[Other]\r\n"));
    const auto run = plant.Start();  // ready on the error line: the quit file then ends it
    // Unlike a start-up error, which ends the program with 1, an unreadable picture leaves it
    // running until the quit file arrives, and the exit code is 0.
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_FALSE(run.process.timedOut);
    // The first error in the log is taken, so an unrelated one ahead of the picture's makes the
    // case fail. The ASSERT below ends the test before the end iterator could be dereferenced.
    const auto error = std::find_if(run.log.begin(), run.log.end(),
                                    [](const auto& line) { return line.rfind("ERROR: ", 0) == 0; });
    ASSERT_NE(error, run.log.end());
    // A prefix check: where the expected text ends after its colon, the reason given for the
    // damaged picture is left open.
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    EXPECT_FALSE(Has(run.log, "{Switch}"));
    EXPECT_FALSE(Has(run.log, "WriteStatus = 2"));
    EXPECT_TRUE(Has(run.log, "INFO: quit file found, exiting..."));
    EXPECT_TRUE(Has(run.log, "Destroy OK"));
}

// Without a picture section the name falls back to the default " not found", which begins with a
// space. Hence the two spaces after "picture file" in that case's message, and the complaint about
// an extension, which this name does not have.
const UnreadablePictureCase kUnreadablePictureCases[] = {
    {.name = "missing",
     .picture = "missing.png",
     .arrange = [](PlantFixture&) {},
     .error = "ERROR: picture file missing.png cannot be read: file not found"},
    {.name = "no picture section",
     .picture = nullptr,
     .arrange = [](PlantFixture&) {},
     .error = "ERROR: picture file  not found cannot be read: no picture format for its "
              "extension"},
    {.name = "truncated",
     .picture = "truncated.png",
     .arrange =
         [](PlantFixture& p) {
             p.WritePicture("truncated.png", 630, 449);
             const std::string bytes = ReadFile(p / "truncated.png");
             // Keeping the first third leaves the start of the file as it was and drops the rest,
             // so the file still begins like a PNG but its data ends early.
             WriteFile(p / "truncated.png", bytes.substr(0, bytes.size() / 3));
         },
     .error = "ERROR: picture file truncated.png cannot be read: "},
    {.name = "another format than its extension",
     .picture = "png-inside.bmp",
     .arrange = [](PlantFixture& p) { p.WritePicture("png-inside.bmp", 64, 64); },
     .error = "ERROR: picture file png-inside.bmp cannot be read: "},
    {.name = "enormous",
     .picture = "enormous.png",
     .arrange =
         [](PlantFixture& p) {
             // A valid PNG header that claims 60000 x 60000 pixels.
             std::string bytes = ReadFile(p / "plant.png");
             // Width and height as big-endian 32-bit numbers: 0xEA60 is 234 * 256 + 96 = 60000.
             // They start at byte 16 of a PNG, after the 8-byte signature and the first chunk's
             // 4-byte length and 4-byte type. Eight bytes replace eight, so the bytes behind them
             // keep their places.
             const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
             bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
             WriteFile(p / "enormous.png", bytes);
         },
     .error = "ERROR: picture file enormous.png cannot be read: "},
};

INSTANTIATE_TEST_SUITE_P(EachFault, ShellUnreadablePicture,
                         ::testing::ValuesIn(kUnreadablePictureCases),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(Shell, ThePositionFileKeepsItsOtherLinesAndGetsTheLastPosition) {
    ScopedBus bus;
    PlantFixture plant;
    // Neither value fits a 32-bit integer: one is text, the other too large in magnitude. The
    // comment line, the [Other] section and the order of the lines have to survive the rewriting
    // at shutdown, which changes the two values alone.
    WriteFile(plant / "data/position.ini",
              "; kept\r\n[Position]\r\nTop=nonsense\r\nLeft=-99999999999\r\n[Other]\r\nk=v\r\n");
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0);
    // Values that are no integers read as the default, 100.
    EXPECT_EQ(ReadFile(plant / "data/position.ini"),
              "; kept\r\n[Position]\r\nTop=100\r\nLeft=100\r\n[Other]\r\nk=v\r\n");
}

}  // namespace
}  // namespace vokrin_test
