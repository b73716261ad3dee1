#include "vokrin_mem_u/status_file_clash.h"

#include <utility>
#include <vector>

#include "ini/ini_file.h"
#include "vokrin_mem_u/log_rotation.h"
#include "vokrin_mem_u/plant_paths.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "modbus_rules/modbus_settings.h"

namespace vokrin_mem_u {
namespace {

// The files the panel reads or writes besides the status file, as the log names them. The
// paths of the plant files come from the configuration as it stands now, before start-up
// reads them for their own checks. A key that is not set names no file here: start-up's own
// default (" not found") is no file of the panel, and the status file may take that name too.
std::vector<std::pair<std::string, std::string>> PanelFiles() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"the main configuration file", ExpandPath(IniFileName)},
        {"the layout file", CFGFileName},
        {"the position file", PosFileName},
        {"the log", ExpandPath(LogFileName)},
        {"the event journal", EventsFileName},
        {"the quit file", ExpandPath(QuitFileName)},
        {"the parameters file", ExpandPath(kParamFile)},
        {"the Modbus link's settings file", ExpandPath(modbus_rules::SettingsPath())},
    };
    for (int n = 1; n <= kLogGenerations; ++n) {
        files.emplace_back("a log of an earlier run", ExpandPath(KeptLogPath(LogFileName, n)));
    }
    const vokrin_ini::IniFile IniFile(IniFileName);
    const auto configured = [&](const char* what, const char* key) {
        const std::string path = IniFile.ReadString("General", key, "");
        if (!path.empty()) {
            files.emplace_back(what, ExpandPath(path));
        }
    };
    configured("the base file", "BaseFilePath");
    configured("the settings file", "SettingsFilePath");
    configured("the plant library", "PlantLibrary");
    const std::string languageDir = IniFile.ReadString("General", "LanguageDir", "");
    if (!languageDir.empty()) {
        const std::string selector = LanguageSelectorPath(languageDir);
        files.emplace_back("the language selector file", selector);
        const std::string code =
            vokrin_ini::IniFile(selector).ReadString("General", "CurrentLanguage", "");
        if (!code.empty()) {
            files.emplace_back("the language file", LanguageFilePath(languageDir, code));
        }
    }
    const std::string picture = vokrin_ini::IniFile(CFGFileName).ReadString("Picture", "Name", "");
    if (!picture.empty()) {
        files.emplace_back("the plant picture", ExpandPath(picture));
    }
    return files;
}

}  // namespace

std::string StatusFileClash() {
    for (const auto& [what, path] : PanelFiles()) {
        if (SameFile(StatusFileName, path)) {
            return "ERROR: StatusFilePath  <" + StatusFileName + "> names " + what + " <" + path +
                   ">; it is not overwritten";
        }
    }
    return {};
}

}  // namespace vokrin_mem_u
