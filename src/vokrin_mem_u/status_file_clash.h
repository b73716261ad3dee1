#pragma once

// The rule that the status file is a file of its own. The plant control system rewrites the
// status file at every status change of the panel: a status file that is one of the panel's
// other files (its configuration, layout, log, a kept log, the journal, a plant file) would
// overwrite that file, and the plant's layout or configuration would be lost. Main thread, at
// start-up, once the globals of vokrin_mem_u.h name the panel's own files.

#include <string>

namespace vokrin_mem_u {

// The log line that refuses StatusFileName, "ERROR: StatusFilePath  <PATH> names WHAT <PATH>;
// it is not overwritten", or an empty string when the status file is a file of its own. The
// plant files are named as the configuration gives them now (a key that is not set names no
// file); nothing is written.
std::string StatusFileClash();

}  // namespace vokrin_mem_u
