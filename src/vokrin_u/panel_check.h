#pragma once

// The configuration check of a plant directory (`vokrin --check DIR`): the panel is built from
// the directory's files by the construction itself, never shown and never run, and what the
// construction decided is listed with what only the built panel shows: key chords that two
// controls share, component keys that complete another chord, component keys no control uses,
// silo outputs of the base file that no switch position reaches, controls outside the picture or
// on top of one another.
//
// Nothing is written into the plant directory (no log, journal, status or position file, the
// quit file is not looked at) nor anywhere else, and no plant link is attached. The widget set
// runs on its offscreen platform, so no display is needed, with a private runtime directory that
// is removed again.

#include <iosfwd>
#include <string>
#include <string_view>

namespace vokrin_mem_u {
class Decisions;
}

namespace vokrin_u {

// The object name of a PC-status button starts with this, followed by its cell "X-Y".
inline constexpr std::string_view kPcStatusName = "PC_Status ";

// Checks the plant whose working directory is `directory` (the process's working directory is
// changed to it) and writes the findings to `out`. Call once, in the main thread, before any
// widget exists, instead of the panel's own start. Returns the exit status: 0 when nothing
// would be discarded or is missing, 1 when something would, 2 when `directory` cannot be
// entered (a line on `err` says why).
int CheckPlantDirectory(const std::string& directory, const char* programName, std::ostream& out,
                        std::ostream& err);

// After the construction built the panel during a check: reports to `decisions` the shared key
// chords, the component keys that are second keys, the unused component keys, the silo outputs
// no switch position reaches and the placement of the controls. GUI thread.
void ReportBuiltPanel(vokrin_mem_u::Decisions& decisions);

}  // namespace vokrin_u
