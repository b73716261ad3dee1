#pragma once

// Where the panel's files are: paths expanded as start-up names them, and the rules that tell
// whether a path can be used. Paths are taken from the process's working directory (the plant
// directory); nothing here creates, changes or removes a file. Any thread.

#include <string>

namespace vokrin_mem_u {

// The parameters file, relative to the working directory.
inline constexpr const char* kParamFile = "../set/parameters/parameters.ini";

// A relative path joined to the working directory, "." and ".." resolved, the platform's
// separator throughout; an absolute path stays absolute.
std::string ExpandPath(const std::string& path);

// Whether `path` names an existing regular file (a directory does not count).
bool FileExists(const std::string& path);

// Why start-up cannot use the file at `path`, as a check says it: "is not found", or "is not a
// regular file" for something else than a regular file (a directory, a FIFO, a device).
std::string WhyNotUsable(const std::string& path);

// Whether two paths name the same file: the same file on disk (hard and symbolic links
// included), or, for a file that does not exist yet, the same path once "." and ".." and the
// links of its directories are resolved.
bool SameFile(const std::string& a, const std::string& b);

// The language selector file of the language directory `languageDir`, expanded.
std::string LanguageSelectorPath(const std::string& languageDir);

// The language file of language `code` (taken in lower case) in `languageDir`, expanded.
std::string LanguageFilePath(const std::string& languageDir, const std::string& code);

}  // namespace vokrin_mem_u
