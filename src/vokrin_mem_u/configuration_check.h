#pragma once

// The configuration check: the panel's start-up and construction run over a plant directory
// without acting on it, and say what they would do.
//
// While a check runs (BeginCheck() to EndCheck()) the configuration unit writes no file and
// attaches no plant link: log lines, journal records and status changes are dropped, nothing is
// created, removed or replaced. The code that decides what the panel does with a file, a setting
// or a layout cell reports each decision with Report(); outside a check Report() does nothing,
// so the panel's own run is unchanged.
//
// Main thread only, apart from Checking(), which any thread may ask.

#include <string>
#include <vector>

namespace vokrin_mem_u {

struct Finding {
    enum class Severity {
        Fine,     // what the panel does as configured: a control created
        Warning,  // works, but is probably not what was meant (a shared key chord, an overlap)
        Fault,    // something the panel needs is missing, or a control would be discarded
    };
    std::string file;     // the file as the panel names it (absolute, or as configured)
    std::string section;  // empty: the file as a whole
    std::string key;      // empty: the section as a whole
    std::string text;
    Severity severity = Severity::Fault;
};

void BeginCheck();
bool Checking();

// Keeps `finding` while a check runs; otherwise nothing. A finding already kept (the same file,
// section, key, text and severity) is kept once: several controls that read one entry report it
// once.
void Report(Finding finding);
void Report(std::string file, std::string section, std::string key, std::string text,
            Finding::Severity severity = Finding::Severity::Fault);

// A name from the plant's files as a finding's text shows it: as it is, or "" when empty, so
// that an empty name never vanishes from the sentence.
std::string ShownName(const std::string& name);

// Ends the check and returns its findings in the order reported; the configuration unit writes
// its files again from here on.
std::vector<Finding> EndCheck();

// The findings as the check prints them: grouped by file (in the order the files were first
// reported), within a file by section (likewise), one line each,
//     <file>
//       ok      [0-4] Type: Switch created
//       FAULT   [5-4] Component: SiloOpen discarded: ComponentSwitch:2 =nil Error
//       warning [LED3] Color: B is no colour the panel knows: shown red
// then a summary line. Files inside `directory` are named relative to it.
std::string CheckReport(const std::vector<Finding>& findings, const std::string& directory);

// 1 when some finding is a fault (something would be discarded or is missing), else 0.
int CheckExitStatus(const std::vector<Finding>& findings);

}  // namespace vokrin_mem_u
