#pragma once

// The one receiver of what the panel's start-up and construction decide about a file, a setting
// or a layout cell. Each decision site tells it once: the log line the run writes, and the
// finding a configuration check lists (its file, section, key, reason and severity), so that a
// rule's log line, its finding and its branch change together.
//
// Contract:
//  - Mode::Run (the panel): Decide() writes the decision's log line; findings are dropped, so the
//    run logs exactly what it logs without anyone listening.
//  - Mode::Check (`vokrin --check`): Decide() and Report() keep the finding and write no log
//    line. A finding already kept (the same file, section, key, text and severity) is kept once:
//    several controls that read one entry report it once. A finding's file is expanded
//    (ExpandPath), so one file is one group however a caller spelt it. While a check object
//    exists, LogWrite() drops every line, whatever code it comes from. Where a check takes
//    another branch than the run (no status file, journal record or position file written, no
//    plant link attached, no worker started, no stop at the first fault), the branch asks
//    Checking() of the object it was handed.
//  - HearIniReadProblems(): from then until its destruction the object is the process's INI
//    read-problem handler: a file that exists but cannot be read is the decision "WARNING: INI
//    file <PATH> cannot be read (REASON); its keys take their defaults", kept as a fault "cannot
//    be read (REASON); its keys take their defaults". Destruction puts back the handler it
//    replaced.
//  - Threads: construct, hand out and destroy it in the main thread, before any worker thread
//    starts and after every one has been joined. Decide() and Report() may be called from any
//    thread in between (the findings are guarded by a lock).
//  - Lifetime: it outlives everything it was handed to (Initialization, the main form and its
//    construction). At most one check object exists at a time: constructing a second is a
//    programming error (std::logic_error). Run objects may coexist (tests).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini_file.h"
#include "vokrin_mem_u/configuration_check.h"

namespace vokrin_mem_u {

class Decisions {
public:
    enum class Mode { Run, Check };

    explicit Decisions(Mode mode);
    ~Decisions();
    Decisions(const Decisions&) = delete;
    Decisions& operator=(const Decisions&) = delete;

    bool Checking() const { return mode_ == Mode::Check; }

    // A decision that the log states and a check lists: `logLine` is logged during a run,
    // `finding` kept during a check.
    void Decide(std::string_view logLine, Finding finding);

    // A decision that only a check lists; the run does not log it.
    void Report(Finding finding);
    void Report(std::string file, std::string section, std::string key, std::string text,
                Finding::Severity severity = Finding::Severity::Fault);

    // Routes the INI reader's read problems to Decide() (see the contract above).
    void HearIniReadProblems();

    // The findings kept so far, in the order first reported; empty during a run.
    std::vector<Finding> Findings() const;

private:
    const Mode mode_;
    bool hearing_ = false;  // HearIniReadProblems() has installed this object's handler
    vokrin_ini::ReadProblemHandler replacedHandler_;
    mutable std::mutex lock_;
    std::vector<Finding> findings_;  // guarded by lock_
};

// For the code that is not handed the object: the log (written from every thread), the start of
// a worker and the controls' Init, which the construction calls with the layout and language
// files only. Checking(): whether a check object exists; any thread. Report(): that object's
// Report(), or nothing when no check object exists.
bool Checking();
void Report(Finding finding);
void Report(std::string file, std::string section, std::string key, std::string text,
            Finding::Severity severity = Finding::Severity::Fault);

}  // namespace vokrin_mem_u
