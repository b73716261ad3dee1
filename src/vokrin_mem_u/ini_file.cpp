#include "vokrin_mem_u/ini_file.h"

#include "platform/file_io.h"

namespace vokrin_mem_u {

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    if (const auto text = platform::ReadRegularFile(path_)) {
        document_ = IniDocument(*text);
    }
}

bool IniFile::UpdateFile(std::string* error) const {
    return platform::ReplaceWholeFile(path_, document_.Text(), error);
}

}  // namespace vokrin_mem_u
