#include "vokrin_mem_u/ini_file.h"

#include "platform/os/file_io.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    platform::FileReadError error;
    if (const auto text = platform::ReadRegularFile(path_, platform::kMaxReadBytes, &error)) {
        document_ = IniDocument(*text);
    } else if (error.kind != platform::FileReadError::Kind::Missing) {
        unreadable_ = true;
        // A missing file is an ordinary case (its keys take their defaults); anything else is
        // said, or a file that is too large or not a file would pass for an empty one.
        LogWrite("WARNING: INI file <" + path_ + "> cannot be read (" + error.text +
                 "); its keys take their defaults");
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
