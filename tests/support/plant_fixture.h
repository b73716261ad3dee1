#pragma once

// A small plant on disk for end-to-end runs of `vokrin`, complete unless a test takes a piece
// away:
//   ROOT/plant/vokrin.ini            General: StatusFilePath, BaseFilePath, SettingsFilePath,
//                                    LanguageDir, EnableReasonDialog
//   ROOT/plant/data/vokrin.cfg       layout
//   ROOT/plant/base.ini, settings.ini
//   ROOT/plant/lang/language.ini     CurrentLanguage=cz
//   ROOT/plant/lang/cz/vokrin.cz
//   ROOT/set/parameters/parameters.ini
// The program runs in ROOT/plant with the test's own plant bus.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal_record.h"
#include "test_support.h"

// A layout with no cell, on a plant picture of the main window's initial size.
inline constexpr const char* kEmptyLayout =
    "[Picture]\r\nName=plant.png\r\nWidth=630\r\nHeight=449\r\n";

namespace vokrin_test {

// The main form's shutdown in the log when no worker thread exists, from its first line on.
inline const std::vector<std::string> kDestroyLines = {"--------destroy----------",
                                                       "WriteStatus = 3",
                                                       "WriteStatusText = ",
                                                       "Keys Terminated 1",
                                                       "LED Terminated 1",
                                                       "PanelFocus Terminated 1",
                                                       "",
                                                       "All threads terminated",
                                                       "Destroy OK"};

// The same with the focus supervisor running, as it does once the panel is built: it is asked
// to stop while it sleeps between polls, so it has not ended yet when shutdown asks.
inline const std::vector<std::string> kDestroyWithSupervisorLines = {"--------destroy----------",
                                                                     "WriteStatus = 3",
                                                                     "WriteStatusText = ",
                                                                     "Keys Terminated 1",
                                                                     "LED Terminated 1",
                                                                     " PanelFocus.Terminate",
                                                                     " #Not Terminated",
                                                                     "PanelFocus Terminated 0",
                                                                     "",
                                                                     "All threads terminated",
                                                                     "Destroy OK"};

// `log` without the lines the focus supervisor writes from its own thread ("*** Focus Execute",
// "*** Focus Terminated "), whose place among the GUI thread's lines depends on timing, and with
// shutdown's verdict on it as kDestroyWithSupervisorLines has it.
std::vector<std::string> WithoutSupervisorLines(std::vector<std::string> log);

class PlantFixture {
public:
    PlantFixture();

    const std::string& root() const { return root_.path(); }
    std::string plant() const { return root_ / "plant"; }
    // A path inside the plant directory.
    std::string operator/(const std::string& relative) const { return plant() + "/" + relative; }

    // Writes a PNG picture of the given size at `relative` (inside the plant directory).
    void WritePicture(const std::string& relative, int width, int height) const;

    // Sets or drops a key of vokrin.ini's section "General" and rewrites the file.
    void SetIni(const std::string& key, const std::string& value);
    void RemoveIni(const std::string& key);

    struct Run {
        ProcessResult process;
        std::vector<std::string> log;      // messages, without the count and time prefix
        std::vector<std::string> startup;  // the configuration unit's start: before "DEBUG: init1"
        std::vector<std::string> closing;  // its shut-down: from the last "Logout Mem " on
        std::vector<int> logCounts;        // the error count of each log line
        std::vector<std::string> journal;  // records, with "t" replaced by T
        std::string status;                // status.ini of the plant, "" when missing
    };

    // Starts `vokrin` in the plant and waits until its start-up is over: the panel is up with
    // its quit-file watch in place, or the program has ended.
    std::unique_ptr<ChildProcess> Launch(const ProcessOptions& options = {}) const;

    // Waits for a launched program to end (creating the quit file first when `quit` is set and
    // it still runs) and reads what it wrote. Checks every journal timestamp against the clock.
    Run Finish(ChildProcess& child, bool quit = true) const;

    // Launch, then Finish with the quit file.
    Run Start(const ProcessOptions& options = {}) const;

    // The log's messages so far, without the count and time prefix.
    std::vector<std::string> LogSoFar() const;
    // The event journal's records so far.
    std::vector<JournalRecord> Journal() const;

private:
    void WriteIni() const;

    TempDir root_;
    std::vector<std::pair<std::string, std::string>> ini_;
};

// Expects the whole ordered shutdown in `run`: the main form's lines (with the focus supervisor
// stopped, unless the construction ended before it started), then the configuration unit's,
// status 4 and the journal's "finalization" last.
void ExpectWholeShutdown(const PlantFixture::Run& run, bool supervisor = true);

}  // namespace vokrin_test
