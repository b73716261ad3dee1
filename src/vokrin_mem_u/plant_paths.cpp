/*
 * Expands and compares paths and builds the names of the language files. The filesystem queries
 * take an error_code, so a path that cannot be examined gives an answer instead of an exception.
 */
#include "vokrin_mem_u/plant_paths.h"

#include <filesystem>
#include <system_error>

#include "platform/os/file_io.h"
#include "text/ascii.h"

namespace vokrin_mem_u {

// Works on the text of the path and resolves no links: from /plant/bin, "../set/a.ini" becomes
// /plant/set/a.ini.
std::string ExpandPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        absolute = std::filesystem::path(path);
    }
    return absolute.lexically_normal().make_preferred().string();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::NativePath(path), ec);
}

std::string WhyNotUsable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(platform::NativePath(path), ec) ? "is not a regular file"
                                                                   : "is not found";
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(platform::NativePath(a), platform::NativePath(b), ec) && !ec) {
        return true;
    }
    // equivalent can match only files that exist. For the rest, weakly_canonical resolves the
    // links in the part of the path that exists and tidies the remainder as text; an error on
    // either side counts as different.
    std::error_code ecA;
    std::error_code ecB;
    const auto canonicalA = std::filesystem::weakly_canonical(platform::NativePath(a), ecA);
    const auto canonicalB = std::filesystem::weakly_canonical(platform::NativePath(b), ecB);
    return !ecA && !ecB && canonicalA == canonicalB;
}

std::string LanguageSelectorPath(const std::string& languageDir) {
    return ExpandPath(languageDir + "/language.ini");
}

std::string LanguageFilePath(const std::string& languageDir, const std::string& code) {
    // The code names both the directory and the extension: "CZ" gives cz/vokrin.cz.
    const std::string lower = vokrin_text::LowerAscii(code);
    return ExpandPath(languageDir + "/" + lower + "/vokrin." + lower);
}

}  // namespace vokrin_mem_u
