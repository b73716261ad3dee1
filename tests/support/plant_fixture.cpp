/*
 * Lays out a plant directory, runs the program in it and gathers what the run left behind for the
 * tests to compare. The constructor writes the files, and SetIni() and RemoveIni() change ini_ and
 * write vokrin.ini anew from it. Launch() starts the program and waits for its log to show the
 * panel up; Finish() asks it to end through the quit file, waits, and turns the log, journal and
 * status file into a Run. Start() does both, and ExpectWholeShutdown() checks such a Run against
 * the expected closing lines.
 */
#include "plant_fixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

namespace vokrin_test {

PlantFixture::PlantFixture()
    : ini_{{"StatusFilePath", "status.ini"},
           {"BaseFilePath", "base.ini"},
           {"SettingsFilePath", "settings.ini"},
           {"LanguageDir", "lang"},
           {"EnableReasonDialog", "0"}} {
    // The files written below go under the names that ini_ gives (base.ini, settings.ini, lang),
    // so a name changed in one place must change in the other. status.ini is named but not written
    // here.
    WriteIni();
    WriteFile(*this / "data/vokrin.cfg", kEmptyLayout);
    WritePicture("plant.png", 630, 449);
    WriteFile(*this / "base.ini", "[BinaryInput_Signals]\r\nPC_Status=12\r\n");
    WriteFile(*this / "settings.ini", "[AnalogInput_Coefficients]\r\n");
    WriteFile(*this / "lang/language.ini", "[General]\r\nCurrentLanguage=cz\r\n");
    // The text is in a single-byte encoding, not UTF-8. The second escape ends before the "t"
    // because that is no hex digit; a letter from a to f there would be taken into it.
    WriteFile(*this / "lang/cz/vokrin.cz", "[Dictionary]\r\nSiloOpen=Otev\xf8\xedt silo\r\n");
    WriteFile(root_ / "set/parameters/parameters.ini", "[AGG_Scale1]\r\nRange=2000\r\n");
}

void PlantFixture::WritePicture(const std::string& relative, int width, int height) const {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(0x9c, 0xc8, 0xe8));
    // ASSERT_TRUE returns from the function it stands in, which must return void. A failed save
    // therefore ends this function but not its caller.
    ASSERT_TRUE(picture.save(QString::fromStdString(*this / relative), "PNG"));
}

void PlantFixture::SetIni(const std::string& key, const std::string& value) {
    // A known key keeps its place in the file and gets the new value; an unknown one is added at
    // the end.
    for (auto& [k, v] : ini_) {
        if (k == key) {
            v = value;
            WriteIni();
            return;
        }
    }
    ini_.emplace_back(key, value);
    WriteIni();
}

void PlantFixture::RemoveIni(const std::string& key) {
    // A key that is not there changes nothing, and the file is written again with the same
    // content.
    std::erase_if(ini_, [&](const auto& entry) { return entry.first == key; });
    WriteIni();
}

void PlantFixture::WriteIni() const {
    std::string text = "[General]\r\n";
    for (const auto& [k, v] : ini_) {
        text += k + "=" + v + "\r\n";
    }
    WriteFile(*this / "vokrin.ini", text);
}

namespace {

// Whether the panel of this run is up, its quit-file watch in place: the construction ended
// with status 2 or with an error. After a start-up error ("ERROR: init error") the program ends
// by itself and is never ready.
bool PanelReady(const std::string& log) {
    // The searches below start at this line, so messages logged before it do not make the panel
    // count as ready.
    const std::size_t created = log.find("DEBUG: init1");
    if (created == std::string::npos ||
        log.find("ERROR: init error", created) != std::string::npos) {
        return false;
    }
    return log.find("WriteStatusText = OK", created) != std::string::npos ||
           log.find(" - ERROR: ", created) != std::string::npos;
}

constexpr const char* kStaleMarker = "stale line of an earlier run";

}  // namespace

std::unique_ptr<ChildProcess> PlantFixture::Launch(const ProcessOptions& options) const {
    const std::string logPath = *this / "data/vokrin.log";
    // A log left by an earlier run must not be taken for this run's: mark it, and wait until the
    // program has started its own.
    if (std::filesystem::is_regular_file(logPath)) {
        // Must happen before the child starts. The marker disappears when the program replaces the
        // log, and until then PanelReady() would judge the old run's lines.
        WriteFile(logPath, ReadFile(logPath) + kStaleMarker + "\r\n");
    }
    ProcessOptions inPlant = options;
    // Overrides any working directory the caller's options name.
    inPlant.workingDirectory = plant();
    auto child = std::make_unique<ChildProcess>(std::vector<std::string>{VokrinBinary()}, inPlant);
    // The result is not checked: a child that ended early or was not ready within 20 s is returned
    // all the same, and the caller sees its state from the child and the log.
    WaitUntil(
        [&] {
            const std::string log = ReadFile(logPath);
            return !child->Running() ||
                   (log.find(kStaleMarker) == std::string::npos && PanelReady(log));
        },
        std::chrono::seconds(20));
    return child;
}

PlantFixture::Run PlantFixture::Start(const ProcessOptions& options) const {
    auto child = Launch(options);
    return Finish(*child);
}

std::vector<std::string> PlantFixture::LogSoFar() const {
    std::vector<std::string> messages;
    const std::regex prefix(R"(\d+  \d\d:\d\d:\d\d\.\d{3} - (.*))");
    for (const auto& line : SplitLines(ReadFile(*this / "data/vokrin.log"))) {
        std::smatch m;
        // A line without the usual prefix is passed on as it is, not marked malformed as in
        // Finish(), since the log may be read here while the program is still writing it.
        messages.push_back(std::regex_match(line, m, prefix) ? m[1].str() : line);
    }
    return messages;
}

PlantFixture::Run PlantFixture::Finish(ChildProcess& child, bool quit) const {
    Run run;
    const std::string logPath = *this / "data/vokrin.log";
    // A child that has already ended gets no quit file.
    if (quit && child.Running()) {
        WriteFile(*this / "quit", "");
    }
    // The log, journal and status file are read after this wait, so that they include what the
    // program writes while closing.
    run.process = child.Wait(std::chrono::seconds(20));

    const std::regex prefix(R"((\d+)  \d\d:\d\d:\d\d\.\d{3} - (.*))");
    for (const auto& line : SplitLines(ReadFile(logPath))) {
        std::smatch m;
        // "12  08:30:00.125 - DEBUG: init1" gives the count 12 and the message "DEBUG: init1".
        // logCounts and log grow together, so an index means the same line in both; a malformed
        // line has the count -1.
        if (std::regex_match(line, m, prefix)) {
            run.logCounts.push_back(std::stoi(m[1]));
            run.log.push_back(m[2]);
        } else {
            run.logCounts.push_back(-1);
            run.log.push_back("<malformed> " + line);
        }
    }

    const auto initOne = std::find(run.log.begin(), run.log.end(), "DEBUG: init1");
    // Without an init1 line, find() gives the end, and the whole log counts as start-up.
    run.startup.assign(run.log.begin(), initOne);
    for (auto it = run.log.rbegin(); it != run.log.rend(); ++it) {
        if (it->rfind("Logout Mem ", 0) == 0) {
            // Searching from the back finds the last "Logout Mem" line. A reverse iterator's
            // base() is one past its element, so the step by next() makes the closing part begin
            // with that line itself. Without such a line it stays empty.
            run.closing.assign(std::next(it).base(), run.log.end());
            break;
        }
    }

    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (const JournalRecord& record : Journal()) {
        if (record.t) {
            // The time is checked here, within 60 s either way of now, because the text kept below
            // has T in its place.
            EXPECT_LE(std::llabs(*record.t - now), 60) << record.text;
        }
        run.journal.push_back(record.text);
    }
    run.status = ReadFile(*this / "status.ini");
    return run;
}

std::vector<JournalRecord> PlantFixture::Journal() const {
    return ReadJournal(*this / "vokrin_events.jsons");
}

std::vector<std::string> WithoutSupervisorLines(std::vector<std::string> log) {
    // Whole lines are compared, so the space at the end of the second one matters.
    std::erase_if(log, [](const std::string& line) {
        return line == "*** Focus Execute" || line == "*** Focus Terminated ";
    });
    // Once in a great while the supervisor wakes and ends between shutdown's stop request and
    // its question; that reads as the usual outcome.
    const auto ended = std::ranges::search(
        log, std::vector<std::string>{" PanelFocus.Terminate", "PanelFocus Terminated 1"});
    if (!ended.empty()) {
        *std::next(ended.begin()) = "PanelFocus Terminated 0";
        // Comes last because inserting may invalidate the iterators in `ended`. The pair has now
        // become " PanelFocus.Terminate", " #Not Terminated", "PanelFocus Terminated 0".
        log.insert(std::next(ended.begin()), " #Not Terminated");
    }
    return log;
}

void ExpectWholeShutdown(const PlantFixture::Run& run, bool supervisor) {
    const std::vector<std::string>& destroy =
        supervisor ? kDestroyWithSupervisorLines : kDestroyLines;
    const std::vector<std::string> log = WithoutSupervisorLines(run.log);
    const auto from = std::find(log.begin(), log.end(), destroy.front());
    const auto to = std::find(from, log.end(), destroy.back());
    // Also catches a missing first line, since the second search then starts at the end and stays
    // there. Leaving here keeps std::next(to) below from stepping past the end.
    ASSERT_NE(to, log.end()) << ::testing::PrintToString(run.log);
    // The whole stretch is compared, so an extra line between the expected ones fails as much as a
    // missing one.
    EXPECT_EQ(std::vector<std::string>(from, std::next(to)), destroy);
    // Counted in run.log, because WithoutSupervisorLines() has removed these lines from `log`.
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "*** Focus Terminated "),
              supervisor ? 1 : 0);
    EXPECT_EQ(run.closing, (std::vector<std::string>{"Logout Mem 0", "WriteStatus = 4",
                                                     "WriteStatusText = ", "finalization"}));
    // An ASSERT, since back() on an empty journal would be undefined.
    ASSERT_FALSE(run.journal.empty());
    EXPECT_EQ(run.journal.back(), R"({"t": T, "type": "finalization"})");
    EXPECT_NE(run.status.find("Status=4\r\n"), std::string::npos) << run.status;
}

}  // namespace vokrin_test
