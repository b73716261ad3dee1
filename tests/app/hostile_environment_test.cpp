// The panel run end to end where a station is unkind to it: termination signals, a second copy,
// no display, files that are FIFOs, links or cut short, a status path that names another file,
// a full disk, leftovers of a killed run. Each case runs the real program in a fixture plant
// with its own plant bus.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "plant_fixture.h"
#include "selector_plant.h"

namespace vokrin_test {
namespace {

namespace fs = std::filesystem;

// The match is on the whole line, so an expected text that leaves out a varying path or number
// needs HasPrefix instead.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start position 0 can match at the beginning only, which makes it a starts-with test
// that does not scan the rest of the line.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

struct SignalCase {
    int signal;
    const char* name;
};

// gtest finds this overload through the argument's namespace and prints the case name in failure
// messages, where it would otherwise dump the bytes of the struct. The other case types have one
// for the same reason.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class TerminationSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignal, GivesTheWholeShutdown) {
    const SignalCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    auto child = plant.Launch();
    // Checked before the kill, so that a panel that failed to start is reported as such and not as
    // a failed signal.
    ASSERT_TRUE(child->Running());
    ASSERT_EQ(::kill(child->pid(), c.signal), 0);
    // No quit file is used here: the signal alone has to end the panel, or the exit code would
    // prove nothing about signals.
    const auto run = plant.Finish(*child, /*quit=*/false);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_TRUE(Has(run.log, std::string("INFO: ") + c.name + " received, exiting..."));
    ExpectWholeShutdown(run);
    // The test wrote no position file, so this one comes from the shutdown itself. The comparison
    // is byte for byte, including the CRLF line ends and the order of Top and Left.
    EXPECT_EQ(ReadFile(plant / "data/position.ini"), "[Position]\r\nTop=100\r\nLeft=100\r\n");
}

const SignalCase kSignalCases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// gtest allows only letters, digits and underscores in a case name and needs each name to be
// unique within the suite, so the display names go through CaseName first.
INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(Signals, MoreSignalsDuringTheShutdownDoNotCutItShort) {
    ScopedBus bus;
    PlantFixture plant;
    auto child = plant.Launch();
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    // The log line proves that the shutdown has begun. Signals sent without this wait could arrive
    // while the first SIGTERM is still pending and would not test a shutdown under way.
    ASSERT_TRUE(WaitUntil([&] { return Has(plant.LogSoFar(), "--------destroy----------"); },
                          std::chrono::seconds(10)));
    // The shutdown must still be going on here; if the process had already ended, the two signals
    // below would test nothing.
    ASSERT_TRUE(child->Running());
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    const auto run = plant.Finish(*child, /*quit=*/false);
    EXPECT_EQ(run.process.exitCode, 0);
    // The searched text leaves out the signal's name, so a line for the later SIGINT or SIGTERM
    // would be counted as well. Three signals are sent and one line is expected.
    EXPECT_EQ(
        std::count_if(run.log.begin(), run.log.end(),
                      [](const std::string& l) { return l.find(" received, exiting") != l.npos; }),
        1);
    ExpectWholeShutdown(run);
}

TEST(SecondCopy, EndsBeforeTouchingTheFilesOfTheFirst) {
    ScopedBus bus;
    PlantFixture plant;
    auto first = plant.Launch();
    ASSERT_TRUE(first->Running());
    const std::vector<std::string> files = {"data/vokrin.log", "vokrin_events.jsons", "status.ini"};
    // The contents are taken while the first copy runs and compared after the second has ended.
    // Any write to these files in between fails the test, whichever copy made it.
    std::vector<std::string> before;
    for (const auto& file : files) {
        before.push_back(ReadFile(plant / file));
    }
    // Started directly in the first copy's plant directory, because this run's own exit code and
    // standard error are what matters, not the logs of the plant.
    const auto second = RunProcess({VokrinBinary()}, {plant.plant(), {}, {}});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "vokrin: ERROR: another vokrin is already running in " + plant.plant() +
                              "; this one ends without touching its files\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadFile(plant / files[i]), before[i]) << files[i];
    }
    EXPECT_TRUE(first->Running());
    const auto run = plant.Finish(*first);  // one quit file ends the one copy that runs
    EXPECT_EQ(run.process.exitCode, 0);
    ExpectWholeShutdown(run);

    // A copy that dies leaves no lock behind.
    auto killed = plant.Launch();
    // SIGKILL cannot be caught, so the process gets no chance to clean up. The lock has to vanish
    // with the process itself.
    ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
    // kill returns before the process is gone. Without this wait the next start could still meet
    // the old copy and be turned away as a second one.
    killed->Wait(std::chrono::seconds(10));
    EXPECT_EQ(plant.Start().process.exitCode, 0);
}

struct NoDisplayCase {
    const char* name;
    // The second member holds the environment variables to set, the third the names of those to
    // remove.
    ProcessOptions options;
    const char* cause;  // part of the reason given
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, IsAStartUpErrorWithItsWayOut) {
    const NoDisplayCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    const auto run = plant.Start(c.options);
    EXPECT_EQ(run.process.exitCode, 1);
    EXPECT_FALSE(run.process.timedOut);
    const auto err = SplitLines(run.process.err);
    // Exactly one line is allowed, so extra messages on standard error fail the test too. As an
    // ASSERT it also guards the uses of err[0] below.
    ASSERT_EQ(err.size(), 1u) << run.process.err;
    EXPECT_EQ(err[0].rfind("vokrin: ERROR: cannot show the panel: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.cause), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("; to run without a display, set QT_QPA_PLATFORM=offscreen"),
              std::string::npos);
    // The same line in the log, status 11, and the configuration unit's shutdown.
    EXPECT_TRUE(Has(run.log, err[0].substr(std::string("vokrin: ").size())));
    EXPECT_TRUE(Has(run.log, "WriteStatus = 11"));
    // The whole closing part is compared, not searched, so an additional shutdown step or a
    // changed order fails here.
    EXPECT_EQ(run.closing, (std::vector<std::string>{"Logout Mem 0", "WriteStatus = 4",
                                                     "WriteStatusText = ", "finalization"}));
    // The journal lines in a Run have their time replaced by T, which lets records be compared as
    // fixed text.
    EXPECT_EQ(run.journal.back(), R"({"t": T, "type": "finalization"})");
}

// Each case sets or removes the variables it depends on, so the environment of the test run does
// not decide the outcome. The last one removes QT_QPA_PLATFORM, for instance, because Qt would
// prefer it to the DISPLAY under test.
const NoDisplayCase kNoDisplayCases[] = {
    {"nothing names a display",
     {{}, {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}},
     "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
    {"the platform plugin does not exist",
     {{}, {{"QT_QPA_PLATFORM", "no-such-platform"}}, {}},
     "\"no-such-platform\""},
    {"the display cannot be reached",
     {{}, {{"DISPLAY", ":98"}}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}},
     "could not connect to display :98"},
};

INSTANTIATE_TEST_SUITE_P(EachCause, NoDisplay, ::testing::ValuesIn(kNoDisplayCases),
                         [](const auto& param) { return CaseName(param.param.name); });

// A case name for a path, "." and ".." spelled out: "./data/../vokrin.ini" is not
// "data/vokrin.ini".
std::string PathCaseName(std::string_view path) {
    std::string name;
    // Each turn takes one part between slashes. For the last part find returns npos, which min
    // turns into the path's length, so from ends one past it and the loop stops. In
    // "./data/../vokrin.ini", 20 characters long, the parts start at 0, 2, 7 and 10, and from = 21
    // ends the loop. The name then reads Dot, data, DotDot and vokrin.ini, with the plain parts as
    // CaseName gives them.
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t to = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, to - from);
        if (part == ".") {
            name += "Dot";
        } else if (part == "..") {
            name += "DotDot";
        } else {
            name += CaseName(part);
        }
        from = to + 1;
    }
    return name;
}

struct FifoCase {
    const char* fifo;  // made a FIFO before the start
    int exitCode;
    // Runs after the common checks. Each case looks at different traces: the panel's log for most
    // files, standard error where the log itself is the FIFO.
    std::function<void(const PlantFixture::Run&)> check;
};

void PrintTo(const FifoCase& c, std::ostream* out) {
    *out << c.fifo;
}

class FifoInPlaceOfAFile : public ::testing::TestWithParam<FifoCase> {};

// Opening a FIFO normally blocks until another process opens its other end, and no one does so
// here. A blocking open would therefore show up as timedOut.
TEST_P(FifoInPlaceOfAFile, NeverHangsThePanel) {
    const FifoCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    WriteFile(plant / "data/vokrin.cfg", "[Picture]\r\nName=fifo.png\r\n");
    // Only the picture case needs a layout that names a picture. For the other files the layout
    // just written is replaced by an empty one, so that a missing fifo.png adds no errors of its
    // own.
    if (std::string(c.fifo) != "fifo.png") {
        WriteFile(plant / "data/vokrin.cfg", kEmptyLayout);
    }
    // mkfifo fails with EEXIST if the name is taken. Removing a file that does not exist is no
    // error, so this also works for files the fixture does not create.
    fs::remove(plant / c.fifo);
    ASSERT_EQ(::mkfifo((plant / c.fifo).c_str(), 0600), 0);
    const auto run = plant.Start();
    EXPECT_FALSE(run.process.timedOut);
    EXPECT_EQ(run.process.exitCode, c.exitCode) << run.process.err;
    c.check(run);
}

// The panel can do without the picture, the journal and the position file: it logs the trouble,
// runs on and ends with 0. Without a status file or a log it ends with 1.
const FifoCase kFifoCases[] = {
    {"fifo.png", 0,
     [](const PlantFixture::Run& run) {
         EXPECT_TRUE(Has(run.log,
                         "ERROR: picture file fifo.png cannot be read: not a regular "
                         "file"));
         EXPECT_TRUE(Has(run.log, "INFO: quit file found, exiting..."));
         ExpectWholeShutdown(run, /*supervisor=*/false);
     }},
    {"vokrin_events.jsons", 0,
     [](const PlantFixture::Run& run) {
         EXPECT_TRUE(HasPrefix(run.log, "WARNING: event journal <"));
         EXPECT_TRUE(Has(run.log, "INFO: quit file found, exiting..."));
         EXPECT_TRUE(Has(run.log, "finalization"));
     }},
    {"data/position.ini", 0,
     [](const PlantFixture::Run& run) {
         EXPECT_TRUE(HasPrefix(run.log, "WARNING: position file <"));
         EXPECT_TRUE(Has(run.log, "Destroy OK"));
         EXPECT_TRUE(Has(run.log, "finalization"));
     }},
    {"status.ini", 1,
     [](const PlantFixture::Run& run) {
         EXPECT_TRUE(HasPrefix(run.log, "ERROR: cannot create the status file <"));
     }},
    {"data/vokrin.log", 1,
     [](const PlantFixture::Run& run) {
         // The log could not be created, so the reason has to be looked for on standard error.
         EXPECT_NE(run.process.err.find("cannot create the log"), std::string::npos);
         EXPECT_NE(run.process.err.find("not a regular file"), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(EachFile, FifoInPlaceOfAFile, ::testing::ValuesIn(kFifoCases),
                         [](const auto& param) { return PathCaseName(param.param.fifo); });

struct DamageCase {
    const char* name;
    // Called with the bus name while the panel is running, so the damage happens under a bus that
    // is already in use.
    std::function<void(const std::string& bus)> spoil;
    std::string problem;  // after "ERROR: plant bus BUS "
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class PlantBusDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PlantBusDamage, IsLoggedOnceAndThePanelGoesOn) {
    const DamageCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    // Key threads poll the bus's simulated keyboard all the while.
    WriteFile(plant / "data/vokrin.cfg", kSelectorLayout);
    // Written before the launch, as is the layout above, so that the selectors and their key
    // threads exist by the time the bus is spoiled.
    WriteFile(plant / "base.ini", kSelectorBase);
    auto child = plant.Launch();
    ASSERT_TRUE(child->Running());
    c.spoil(bus.name());
    const std::string line = "ERROR: plant bus " + bus.name() + " " + c.problem;
    EXPECT_TRUE(WaitUntil([&] { return Has(plant.LogSoFar(), line); }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a tick more: said once
    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    // The full line is counted, bus name and problem included, so a repeat from a later tick or
    // from another thread would make it 2.
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), line), 1);
    EXPECT_TRUE(Has(run.log, "Destroy OK"));
    EXPECT_TRUE(Has(run.log, "finalization"));
}

const DamageCase kDamageCases[] = {
    {"truncated", [](const std::string& bus) { ResizeSegment(bus, 100); },
     "was truncated to 100 bytes"},
    {"removed", [](const std::string& bus) { fs::remove(SegmentPath(bus)); },
     "was removed (vokrin-plant reset?)"},
    {"a FIFO in its place",  // looking it up must not wait for a writer
     [](const std::string& bus) {
         // The name must be freed first, since mkfifo does not replace an existing file. The panel
         // then finds a different file under the bus's name, which is why the expected problem is
         // "removed and created anew" and not just "removed".
         fs::remove(SegmentPath(bus));
         ::mkfifo(SegmentPath(bus).c_str(), 0600);
     },
     "was removed and created anew (vokrin-plant reset?)"},
};

INSTANTIATE_TEST_SUITE_P(EachDamage, PlantBusDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& param) { return CaseName(param.param.name); });

struct CodePagePictureCase {
    const char* name;
    double kept;  // the share of the file left
    // A null pointer means that the picture must be accepted; otherwise this is the beginning of
    // the expected log line.
    const char* error;
};

void PrintTo(const CodePagePictureCase& c, std::ostream* out) {
    *out << c.name;
}

class PictureNamedInTheStationsCodePage : public ::testing::TestWithParam<CodePagePictureCase> {};

TEST_P(PictureNamedInTheStationsCodePage, IsFoundAndRefusedWhenCutShort) {
    const CodePagePictureCase& c = GetParam();
    // The hex escape ends at the "r", which is not a hex digit, so \xfd is one byte followed by
    // "roba".
    const std::string name = "v\xfdroba.BMP";  // "výroba" in Windows-1250 bytes; any case
    ScopedBus bus;
    PlantFixture plant;
    QImage picture(630, 449, QImage::Format_RGB32);
    picture.fill(QColor(0x9c, 0xc8, 0xe8));
    // The picture is first saved under a plain ASCII name, because QString::fromStdString expects
    // UTF-8 and the single byte 0xFD is not valid UTF-8. Its bytes are then written under the real
    // name without passing through Qt.
    ASSERT_TRUE(picture.save(QString::fromStdString(plant / "picture.bmp"), "BMP"));
    const std::string bytes = ReadFile(plant / "picture.bmp");
    WriteFile(
        plant / name,
        bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.kept)));
    // A PC-status cell far out at the limits of the integers: it saturates, never overflows.
    WriteFile(plant / "data/vokrin.cfg",
              "[Picture]\r\nName=" + name +
                  "\r\nWidth=630\r\nHeight=449\r\n[20-20]\r\nType=PC_Status\r\n"
                  "OffsetX=2147483647\r\nOffsetY=-2147483648\r\n");
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    // Both cases end with exit code 0, as a bad picture does not stop the panel. What tells them
    // apart is the log: status 2 is written with the whole picture and must be absent with the cut
    // one.
    if (c.error == nullptr) {
        EXPECT_TRUE(Has(run.log, "WriteStatus = 2"));
        EXPECT_TRUE(Has(run.log, "IniSection 20-20"));
    } else {
        EXPECT_TRUE(HasPrefix(run.log, c.error));
        EXPECT_FALSE(Has(run.log, "WriteStatus = 2"));
    }
}

const CodePagePictureCase kCodePagePictureCases[] = {
    {"whole", 1.0, nullptr},
    {"cut to 2 %", 0.02, "ERROR: picture file v\xfdroba.BMP cannot be read: cut short: "},
};

INSTANTIATE_TEST_SUITE_P(WholeOrCut, PictureNamedInTheStationsCodePage,
                         ::testing::ValuesIn(kCodePagePictureCases),
                         [](const auto& param) { return CaseName(param.param.name); });

struct StatusPathCase {
    const char* statusPath;
    // Differs from statusPath where the path is a detour or a link: alias.ini leads to
    // data/vokrin.cfg.
    const char* clobbered;  // the file that must stay as it was
    const char* names;      // how the log names it
};

void PrintTo(const StatusPathCase& c, std::ostream* out) {
    *out << c.statusPath;
}

class StatusPathNamingAnotherFile : public ::testing::TestWithParam<StatusPathCase> {};

TEST_P(StatusPathNamingAnotherFile, IsRefused) {
    const StatusPathCase& c = GetParam();
    ScopedBus bus;
    PlantFixture plant;
    // A relative link target is resolved from the link's own directory, so this leads to the
    // layout file inside the plant. The link is made for every case, though one uses it.
    fs::create_symlink("data/vokrin.cfg", plant / "alias.ini");
    plant.SetIni("StatusFilePath", c.statusPath);
    // Some of the named files are absent before the run. For those there is no earlier content to
    // compare, so the comparison below is skipped.
    const bool existed = Exists(plant / c.clobbered);
    const std::string before = ReadFile(plant / c.clobbered);
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 1);
    if (existed) {
        EXPECT_EQ(ReadFile(plant / c.clobbered), before);
    }
    // Applies whether or not the file existed: after the refused start it must not contain an
    // [Init] section.
    EXPECT_EQ(ReadFile(plant / c.clobbered).find("[Init]"), std::string::npos);
    // The log shows the path in normal form: "./data/../vokrin.ini" becomes vokrin.ini in the
    // plant directory. The normalising works on the text alone and follows no links, so alias.ini
    // is still expected under its own name.
    const std::string status = fs::path(plant / c.statusPath).lexically_normal().string();
    const auto refused = std::find_if(run.log.begin(), run.log.end(), [](const auto& line) {
        return line.rfind("ERROR: StatusFilePath  <", 0) == 0;
    });
    // Has to stop the test on failure, as the iterator is dereferenced below.
    ASSERT_NE(refused, run.log.end());
    EXPECT_EQ(refused->rfind("ERROR: StatusFilePath  <" + status + "> names " + c.names + " <", 0),
              0u)
        << *refused;
    // The two messages must be neighbours: first the reason for the refusal, then the line that
    // the status file was not found.
    EXPECT_EQ(*std::next(refused), "ERROR: StatusFilePath  <" + status + "> not found");
}

const StatusPathCase kStatusPathCases[] = {
    {"data/vokrin.cfg", "data/vokrin.cfg", "the layout file"},
    {"./data/../vokrin.ini", "vokrin.ini", "the main configuration file"},
    {"alias.ini", "data/vokrin.cfg", "the layout file"},  // a link to it
    {"base.ini", "base.ini", "the base file"},
    {"lang/cz/vokrin.cz", "lang/cz/vokrin.cz", "the language file"},
    {"plant.png", "plant.png", "the plant picture"},
    {"data/position.ini", "data/position.ini", "the position file"},  // not there yet
    {"quit", "quit", "the quit file"},  // it would end the panel it belongs to
    {"data/vokrin.log.1", "data/vokrin.log.1", "a log of an earlier run"},  // the last run's
    {"data/vokrin.log.2", "data/vokrin.log.2", "a log of an earlier run"},
    {"data/vokrin.log.3", "data/vokrin.log.3", "a log of an earlier run"},  // the oldest kept
    {"modbus.ini", "modbus.ini", "the Modbus link's settings file"},
};

INSTANTIATE_TEST_SUITE_P(EachFileOfThePanel, StatusPathNamingAnotherFile,
                         ::testing::ValuesIn(kStatusPathCases),
                         [](const auto& param) { return PathCaseName(param.param.statusPath); });

TEST(StatusFile, LinkedStatusAndPositionFilesKeepTheirLinks) {
    ScopedBus bus;
    PlantFixture plant;
    const std::string shared = plant.root() + "/shared";
    fs::create_directories(shared);
    // The target does not exist yet, so the link dangles and the panel has to create the file
    // through it. The position link below is absolute and its target exists, which covers the
    // other kind.
    fs::create_symlink("../shared/status.ini", plant / "status.ini");
    WriteFile(shared + "/position.ini", "[Position]\r\nTop=5\r\nLeft=6\r\n");
    fs::create_symlink(shared + "/position.ini", plant / "data/position.ini");

    auto child = plant.Launch();
    // Read right after Launch without waiting, so it relies on Launch returning no earlier than
    // the panel has written status 2.
    EXPECT_NE(ReadFile(shared + "/status.ini").find("Status=2\r\n"), std::string::npos);
    // Renaming a new file over the path would replace the link with a regular file and leave the
    // shared one stale. This check and the contents read through the shared directory catch that
    // together.
    EXPECT_TRUE(fs::is_symlink(plant / "status.ini"));
    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0);
    for (const char* link : {"status.ini", "data/position.ini"}) {
        EXPECT_TRUE(fs::is_symlink(plant / link)) << link;
    }
    EXPECT_NE(ReadFile(shared + "/status.ini").find("Status=4\r\n"), std::string::npos);
    // The supervisor put the window where the linked file said; shutdown saved it there.
    EXPECT_EQ(ReadFile(shared + "/position.ini"), "[Position]\r\nTop=5\r\nLeft=6\r\n");
}

TEST(Journal, ARecordAlwaysStartsOnALineOfItsOwn) {
    ScopedBus bus;
    PlantFixture plant;
    const std::string now = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    // Another writer was cut short in the middle of its second record.
    WriteFile(plant / "vokrin_events.jsons",
              "{\"t\": " + now + ", \"type\": \"hide\"}\r\n{\"t\": " + now + ", \"ty");
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0);
    const auto lines = SplitLines(ReadFile(plant / "vokrin_events.jsons"));
    // One complete record, one torn record and the three that this run adds. Had the panel
    // appended straight to the torn record, its "init" would share that line and there would be
    // only 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "{\"t\": " + now + ", \"ty");
    EXPECT_EQ(run.journal.back(), R"({"t": T, "type": "finalization"})");
    // The first two entries were there before the start, so the comparison begins with the panel's
    // own records.
    EXPECT_EQ(
        std::vector<std::string>(run.journal.begin() + 2, run.journal.end()),
        (std::vector<std::string>{R"({"t": T, "type": "init"})",
                                  R"({"t": T, "type": "init_done", "enable_reason_dialog": 0})",
                                  R"({"t": T, "type": "finalization"})"}));
}

// In the shell command, an ignored signal stays ignored across exec, so the panel inherits it
// along with the limit. The binary's path is the argument after the script and thus arrives as $0.
// The panel's two output streams both go into the pipe, and cat passes them on to standard error.
TEST(FullDisk, AtStartItSaysSoOnStandardError) {
    ScopedBus bus;
    PlantFixture plant;
    // No file of the panel may grow past 0 bytes: every write fails as on a full disk (EFBIG
    // instead of ENOSPC), with the signal that would kill the writer ignored. Its standard error
    // goes through a pipe, which the limit does not touch.
    const auto result = RunProcess(
        {"/bin/bash", "-c",
         "set -o pipefail; ( ulimit -f 0 && trap '' XFSZ && exec \"$0\" ) 2>&1 | cat >&2",
         VokrinBinary()},
        {plant.plant(), {}, {}});
    // The exit code is the panel's because of pipefail; without it the shell would report that of
    // cat, which succeeds.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.timedOut);
    const auto err = SplitLines(result.err);
    ASSERT_FALSE(err.empty());
    // The very first log line cannot be written, so it comes out on standard error with the reason
    // in front of the text that was meant for the log.
    EXPECT_EQ(err.front(),
              "vokrin: log data/vokrin.log not written (cannot write: File too "
              "large): initialization")
        << result.err;
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [](const std::string& line) {
        return line.find("ERROR: cannot create the status file <") != std::string::npos;
    })) << result.err;
}

TEST(Leftovers, TemporaryFilesOfDeadProcessesAreRemovedAtStart) {
    ScopedBus bus;
    PlantFixture plant;
    ChildProcess reaped({"/bin/true"});  // once reaped, its id belongs to no process
    const pid_t dead = reaped.pid();
    reaped.Wait(std::chrono::seconds(5));
    const std::string mine = std::to_string(::getpid());  // a process that runs
    // A leftover is named after its target file, followed by ".~", the writer's process id, a dash
    // and a number. Both of these have a dead writer and a target that belongs to the panel.
    const std::vector<std::string> removed = {"status.ini.~" + std::to_string(dead) + "-0",
                                              "data/position.ini.~" + std::to_string(dead) + "-7"};
    // Each name breaks one condition for removal: the writer still runs, the process id is not a
    // number, the number after the dash is missing, something follows that number, or the target
    // is not a file of the panel.
    const std::vector<std::string> kept = {"status.ini.~" + mine + "-1", "status.ini.~x-1",
                                           "status.ini.~" + std::to_string(dead) + "-",
                                           "status.ini.~" + std::to_string(dead) + "-1.bak",
                                           "other.ini.~" + std::to_string(dead) + "-0"};
    for (const auto& name : removed) {
        WriteFile(plant / name, "[General]\r\nStatus=");
    }
    for (const auto& name : kept) {
        WriteFile(plant / name, "");
    }
    const auto run = plant.Start();
    EXPECT_EQ(run.process.exitCode, 0);
    for (const auto& name : removed) {
        EXPECT_FALSE(Exists(plant / name)) << name;
        EXPECT_TRUE(Has(run.log, "INFO: removed leftover temporary file <" +
                                     fs::path(plant / name).lexically_normal().string() + ">"));
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(Exists(plant / name)) << name;
    }
}

}  // namespace
}  // namespace vokrin_test
