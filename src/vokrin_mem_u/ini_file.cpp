#include "vokrin_mem_u/ini_file.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

// A missing file is an ordinary case (its keys take their defaults); any other reason a file
// cannot be read is logged, or a file that is too large or not a file would pass for an empty
// one. Files read again and again (the status file's read-back, the position file) are logged
// once per reason, not at every read; a file that reads again is forgotten.
void NoteReadProblem(const std::string& path, const std::string& problem) {
    static std::mutex lock;
    static std::map<std::string, std::string> logged;  // path -> reason last logged
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (problem.empty()) {
            logged.erase(path);
            return;
        }
        std::string& last = logged[path];
        if (last == problem) {
            return;
        }
        last = problem;
    }
    LogWrite("WARNING: INI file <" + path + "> cannot be read (" + problem +
             "); its keys take their defaults");
    Report(path, "", "", "cannot be read (" + problem + "); its keys take their defaults");
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    platform::FileReadError error;
    if (auto text = platform::ReadRegularFile(path_, platform::kMaxReadBytes, &error)) {
        document_ = IniDocument(std::move(*text));  // the file's text is held once, not copied
        NoteReadProblem(path_, "");
    } else if (error.kind != platform::FileReadError::Kind::Missing) {
        unreadable_ = true;
        NoteReadProblem(path_, error.text);
    } else {
        NoteReadProblem(path_, "");
    }
}

bool IniFile::UpdateFile(std::string* error) const {
    if (unreadable_) {
        if (error != nullptr) {
            *error = "it exists but could not be read, so it is not replaced";
        }
        return false;
    }
    return platform::ReplaceWholeFile(path_, document_.Text(), error);
}

}  // namespace vokrin_mem_u
