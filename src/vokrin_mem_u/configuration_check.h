#pragma once

// The configuration check: the panel's start-up and construction run over a plant directory
// without acting on it, and say what they would do. What they decide reaches a Decisions object
// (decisions.h) as findings; this file holds the finding itself and how the check prints them.
//
// Any thread; nothing here keeps state.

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

// A name from the plant's files as a finding's text shows it: as it is, or "" when empty, so
// that an empty name never vanishes from the sentence.
std::string ShownName(const std::string& name);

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
