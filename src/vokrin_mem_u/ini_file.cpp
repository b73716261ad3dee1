#include "vokrin_mem_u/ini_file.h"

#include "platform/os/file_io.h"

namespace vokrin_mem_u {

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    bool missing = false;
    if (const auto text = platform::ReadRegularFile(path_, platform::kMaxReadBytes, &missing)) {
        document_ = IniDocument(*text);
    } else {
        unreadable_ = !missing;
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
