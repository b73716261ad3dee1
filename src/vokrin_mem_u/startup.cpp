#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "modbus_rules/modbus_settings.h"
#include "platform/os/clock.h"
#include "platform/os/file_io.h"
#include "platform/plant/plant_library.h"
#include "text/ascii.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

constexpr const char* kNotFound = " not found";

// Start-up problems that happen before there is a log to hold them.
void ReportOnStandardError(const std::string& message) {
    (void)std::fprintf(stderr, "vokrin: ERROR: %s\n", message.c_str());
    (void)std::fflush(stderr);
}

std::string LongTimeString(const platform::LocalTimeOfDay& time) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

// Where the log `log` keeps the log of the run `n` runs back (1 to kLogGenerations): beside the
// file it names when it is a symbolic link.
std::string KeptLogPath(const std::string& log, int n) {
    return platform::FinalLinkTarget(log) + "." + std::to_string(n);
}

// Keeps the logs of the last kLogGenerations runs beside the new one: LOG.1 the previous run's
// (the one that says why a restarted panel ended), LOG.2 the one before, and so on; the oldest
// goes. A log that is a symbolic link keeps its generations beside the file it names. An empty
// or missing log leaves the generations as they are. An older generation that cannot move on
// gives way: the previous run's log takes LOG.1 all the same. Why a generation could not be kept
// is returned, to be logged once the new log exists; the new log is made all the same.
std::string KeepPreviousLogs(const std::string& log) {
    const std::string file = platform::FinalLinkTarget(log);
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::NativePath(file), ec);
    if (ec || size == 0 || !FileExists(file)) {
        return {};
    }
    const auto generation = [&log](int n) { return platform::NativePath(KeptLogPath(log, n)); };
    std::string problem;
    // Oldest first, so that no rename lands on a file that exists (which Windows refuses).
    std::filesystem::remove(generation(kLogGenerations), ec);
    for (int n = kLogGenerations - 1; n >= 1; --n) {
        if (std::filesystem::exists(generation(n), ec)) {
            std::filesystem::rename(generation(n), generation(n + 1), ec);
            if (ec && problem.empty()) {
                problem = "the log <" + ExpandPath(KeptLogPath(log, n)) + "> cannot be renamed (" +
                          ec.message() + "); older logs give way to the previous run's";
            }
        }
    }
    std::filesystem::remove(generation(1), ec);  // still there when it could not move on
    std::filesystem::rename(platform::NativePath(file), generation(1), ec);
    if (ec) {
        return (problem.empty() ? "" : problem + "; ") + "the previous run's log <" +
               ExpandPath(file) + "> cannot be kept: " + ec.message();
    }
    return problem;
}

// The data directory and a fresh, empty log, the previous ones kept (KeepPreviousLogs). Returns
// false when either cannot be made; start-up must then not go on as if there were a log.
bool PrepareLog(std::string* keepProblem) {
    std::error_code ec;
    std::filesystem::create_directories("data", ec);
    if (ec || !std::filesystem::is_directory("data", ec)) {
        ReportOnStandardError("cannot create the data directory <" + ExpandPath("data") +
                              ">: " + (ec ? ec.message() : std::string("not a directory")));
        return false;
    }
    *keepProblem = KeepPreviousLogs(LogFileName);
    std::string error;
    if (!platform::WriteNewFile(LogFileName, "", &error)) {
        ReportOnStandardError("cannot create the log <" + ExpandPath(LogFileName) + ">: " + error);
        return false;
    }
    return true;
}

// What would keep the panel from making its data directory and log, as a check reports it. (A
// directory the panel may not write to shows only when it starts.)
void CheckLogPlace() {
    std::error_code ec;
    if (std::filesystem::exists("data", ec) && !std::filesystem::is_directory("data", ec)) {
        Report("data", "", "", "is not a directory: the panel cannot keep its log");
    } else if (std::filesystem::exists(platform::NativePath(LogFileName), ec) &&
               !FileExists(LogFileName)) {
        Report(LogFileName, "", "", "is not a regular file: the panel cannot start");
    }
}

// The status file anew, holding only the start time, so that nothing of an earlier run is
// mistaken for this one.
bool CreateStatusFile(std::string* error) {
    const std::string text = "[Init]\r\nTime=" + LongTimeString(platform::LocalTimeNow()) + "\r\n";
    return platform::ReplaceWholeFile(StatusFileName, text, error);
}

constexpr const char* kParamFile = "../set/parameters/parameters.ini";

std::string LanguageSelectorPath(const std::string& languageDir) {
    return ExpandPath(languageDir + "/language.ini");
}

// The language file of language `code` (taken in lower case).
std::string LanguageFilePath(const std::string& languageDir, const std::string& code) {
    const std::string lower = vokrin_text::LowerAscii(code);
    return ExpandPath(languageDir + "/" + lower + "/vokrin." + lower);
}

// Whether two paths name the same file: the same file on disk (hard and symbolic links
// included), or, for a file that does not exist yet, the same path once "." and ".." and the
// links of its directories are resolved.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(platform::NativePath(a), platform::NativePath(b), ec) && !ec) {
        return true;
    }
    std::error_code ecA;
    std::error_code ecB;
    const auto canonicalA = std::filesystem::weakly_canonical(platform::NativePath(a), ecA);
    const auto canonicalB = std::filesystem::weakly_canonical(platform::NativePath(b), ecB);
    return !ecA && !ecB && canonicalA == canonicalB;
}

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
        {"the Modbus link's settings file", ExpandPath(vokrin_modbus::SettingsPath())},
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

// A status file that is one of the panel's other files would overwrite it at every status
// change: the plant's layout or configuration would be lost. Returns the log line that refuses
// it, or an empty string when the status file is a file of its own.
std::string StatusFileClash() {
    for (const auto& [what, path] : PanelFiles()) {
        if (SameFile(StatusFileName, path)) {
            return "ERROR: StatusFilePath  <" + StatusFileName + "> names " + what + " <" + path +
                   ">; it is not overwritten";
        }
    }
    return {};
}

// Temporary files that a whole-file replacement of an earlier run left behind when it was
// killed; those of processes that still run are theirs.
void RemoveLeftovers(const std::string& path) {
    for (const std::string& leftover : platform::RemoveStaleReplacements(path)) {
        LogWrite("INFO: removed leftover temporary file <" + leftover + ">");
    }
}

// Why start-up cannot use the file at `path`, as a check says it: it is missing, or it is
// something else than a regular file (a directory, a FIFO, a device).
std::string WhyNotUsable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(platform::NativePath(path), ec) ? "is not a regular file"
                                                                   : "is not found";
}

// A file that a setting names and start-up cannot use, as a check reports it: the setting that
// names it, and the path it gave.
void ReportMissingFile(const std::string& settingFile, const char* key, const std::string& path,
                       const std::string& configured) {
    Report(settingFile, "General", key,
           configured == kNotFound ? std::string("not set")
                                   : "names <" + path + ">, which " + WhyNotUsable(path));
}

// The base and settings files (both always checked, so both errors can show), then the
// language selector and language files. A configuration check goes on to the language files
// whatever it found before, so that one run lists every missing file.
void CheckPlantFiles() {
    const std::string baseSetting = BaseFileName;
    BaseFileName = ExpandPath(BaseFileName);
    LogWrite("BaseFileName  <" + BaseFileName + ">");
    if (!FileExists(BaseFileName)) {
        LogWrite("ERROR: base.ini not found");
        ReportMissingFile(IniFileName, "BaseFilePath", BaseFileName, baseSetting);
        ErrorInitialization = true;
    }
    const std::string settingsSetting = SettingsFileName;
    SettingsFileName = ExpandPath(SettingsFileName);
    LogWrite("SettingsFilePath  <" + SettingsFileName + ">");
    if (!FileExists(SettingsFileName)) {
        LogWrite("ERROR: settings.ini not found");
        ReportMissingFile(IniFileName, "SettingsFilePath", SettingsFileName, settingsSetting);
        ErrorInitialization = true;
    }
    if (ErrorInitialization && !Checking()) {
        return;
    }
    LanguageIniName = LanguageSelectorPath(LanguageDir);
    LogWrite("LanguageIniName  <" + LanguageIniName + ">");
    if (!FileExists(LanguageIniName)) {
        LogWrite("ERROR: language.ini not found");
        ReportMissingFile(IniFileName, "LanguageDir", LanguageIniName, LanguageDir);
        ErrorInitialization = true;
        return;
    }
    const vokrin_ini::IniFile LanguageIni(LanguageIniName);
    const std::string code = LanguageIni.ReadString("General", "CurrentLanguage", kNotFound);
    LanguageFileName = LanguageFilePath(LanguageDir, code);
    LogWrite("LanguageFileName  <" + LanguageFileName + ">");
    if (!FileExists(LanguageFileName)) {
        LogWrite("ERROR: language file not found");
        Report(LanguageIniName, "General", "CurrentLanguage",
               code == kNotFound
                   ? std::string("not set")
                   : "names <" + LanguageFileName + ">, which " + WhyNotUsable(LanguageFileName));
        ErrorInitialization = true;
    }
}

// What a check can tell of the plant link without attaching to it: whether the configured
// library is there, and for the Modbus link whether its settings can be used. The library is not
// loaded: loading runs its code, and it may attach to the plant.
void CheckPlantLink() {
    if (PlantLibraryName.empty()) {
        return;
    }
    if (!FileExists(PlantLibraryName)) {
        Report(IniFileName, "General", "PlantLibrary",
               "names <" + PlantLibraryName + ">, which " + WhyNotUsable(PlantLibraryName));
    }
    if (!vokrin_modbus::IsModbusLibrary(PlantLibraryName)) {
        return;
    }
    const std::string path = ExpandPath(vokrin_modbus::SettingsPath());
    const vokrin_modbus::ModbusSettings settings = vokrin_modbus::ReadSettings(path);
    for (const vokrin_modbus::SettingsFinding& f : settings.findings) {
        Report(path, f.section, f.key, f.reason,
               f.fault ? Finding::Severity::Fault : Finding::Severity::Warning);
    }
    if (settings.Usable()) {
        Report(path, "Modbus", "Host",
               "the Modbus link reaches " + settings.host + ":" + std::to_string(settings.port) +
                   ", unit " + std::to_string(settings.unit) +
                   (settings.heartbeat
                        ? ", heartbeat " + vokrin_modbus::AddressText(*settings.heartbeat) +
                              " every " + std::to_string(settings.heartbeatPeriodMs) + " ms"
                        : std::string()),
               Finding::Severity::Fine);
    }
}

// The plant link and the three command variables. An attach result is only logged: the link
// decides for itself what it means.
void AttachPlant() {
    std::string error;
    if (!PlantLibraryName.empty()) {
        LogWrite("PlantLibrary  <" + PlantLibraryName + ">");
    }
    if (!platform::SelectPlantLibrary(PlantLibraryName, &error)) {
        LogWrite("ERROR: " + error);
        ErrorInitialization = true;
        return;
    }
    Log = platform::LibShOpen();
    const std::string busError = platform::PlantLinkError();
    if (!busError.empty()) {
        LogWrite("ERROR: plant bus: " + busError);
    }
    LogWrite("Logon Mem " + std::to_string(Log.load()));
    VO_CompIdent = platform::MemShGetIdentVarName(VO_CompName);
    VO_BinIdent = platform::MemShGetIdentVarName(VO_BinName);
    VO_SiloIdent = platform::MemShGetIdentVarName(VO_SiloName);
}

// What would keep the panel from creating its status file, as a check reports it.
void CheckStatusFile(const std::string& setting, const std::string& clash) {
    const auto report = [](const std::string& text) {
        Report(IniFileName, "General", "StatusFilePath", text);
    };
    std::error_code ec;
    if (setting == kNotFound) {
        report("not set");
    } else if (!clash.empty()) {
        report(clash.substr(std::string_view("ERROR: ").size()));
    } else if (!std::filesystem::is_directory(platform::NativePath(StatusFileName).parent_path(),
                                              ec)) {
        report("names <" + StatusFileName + ">, whose directory does not exist");
    } else if (std::filesystem::exists(platform::NativePath(StatusFileName), ec) &&
               !FileExists(StatusFileName)) {
        report("names <" + StatusFileName + ">, which is not a regular file");
    }
}

}  // namespace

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

void ReportIniReadProblems() {
    vokrin_ini::SetReadProblemHandler([](const std::string& path, const std::string& reason) {
        LogWrite("WARNING: " + vokrin_ini::ReadProblemText(path, reason));
        Report(path, "", "", "cannot be read (" + reason + "); its keys take their defaults");
    });
}

void Initialization() {
    ReportIniReadProblems();
    ErrorInitialization = false;
    IniFileName = "vokrin.ini";

    LogFileName = "data/vokrin.log";
    std::string keepProblem;
    if (Checking()) {
        CheckLogPlace();
    } else if (!PrepareLog(&keepProblem)) {
        ErrorInitialization = true;
    }
    LogWrite("initialization");
    LogWrite("LogFile <" + LogFileName + ">");
    if (!keepProblem.empty()) {
        LogWrite("WARNING: " + keepProblem);
    }

    // The main configuration file and the layout file are both always checked.
    if (FileExists(IniFileName)) {
        LogWrite("IniFile  <" + IniFileName + ">");
    } else {
        LogWrite("ERROR: IniFileName not found <" + IniFileName + ">");
        Report(IniFileName, "", "", WhyNotUsable(IniFileName) + ": the panel cannot start");
        ErrorInitialization = true;
    }

    CFGFileName = ExpandPath("data/vokrin.cfg");
    if (FileExists(CFGFileName)) {
        LogWrite("CFGFileName  <" + CFGFileName + ">");
    } else {
        LogWrite("ERROR: CFGFileName not found <" + CFGFileName + ">");
        Report(CFGFileName, "", "", WhyNotUsable(CFGFileName) + ": the panel cannot start");
        ErrorInitialization = true;
    }
    PosFileName = ExpandPath("data/position.ini");
    EventsFileName = ExpandPath("vokrin_events.jsons");
    EventWrite(EventRecord(plant_names::JournalRecordType::Init).str());

    // Without them nothing else can be found: no status file, no plant link.
    if (ErrorInitialization) {
        return;
    }

    std::string statusSetting;
    {
        const vokrin_ini::IniFile IniFile(IniFileName);
        statusSetting = IniFile.ReadString("General", "StatusFilePath", kNotFound);
        StatusFileName = ExpandPath(statusSetting);
    }
    if (!Checking()) {
        RemoveLeftovers(PosFileName);
        RemoveLeftovers(StatusFileName);
    }
    const std::string clash = StatusFileClash();
    if (!clash.empty()) {
        LogWrite(clash);
    }
    if (Checking()) {
        // The status file is the running panel's: a check leaves it alone and only says what
        // would keep the panel from creating it. That depends on the station (the path is often
        // one of its own), so the layout is checked all the same.
        CheckStatusFile(statusSetting, clash);
        StatusFileReady = false;
    } else {
        std::string error;
        if (clash.empty() && CreateStatusFile(&error) && FileExists(StatusFileName)) {
            LogWrite("StatusFilePath  <" + StatusFileName + ">");
            StatusFileReady = true;
            WriteStatus(1, "");
        } else {
            ErrorInitialization = true;
            if (!error.empty()) {
                LogWrite("ERROR: cannot create the status file <" + StatusFileName + ">: " + error);
            }
            // Whatever made the status file unusable, this is the line that says it is not
            // there for the panel; the line before it says why.
            LogWrite("ERROR: StatusFilePath  <" + StatusFileName + ">" + " not found");
            StatusFileReady = false;
        }
    }

    if (!ErrorInitialization) {
        {
            const vokrin_ini::IniFile IniFile(IniFileName);
            BaseFileName = IniFile.ReadString("General", "BaseFilePath", kNotFound);
            SettingsFileName = IniFile.ReadString("General", "SettingsFilePath", kNotFound);
            LanguageDir = IniFile.ReadString("General", "LanguageDir", kNotFound);
            EnableReasonDialog = IniFile.ReadBool("General", "EnableReasonDialog", false);
            const std::string library = IniFile.ReadString("General", "PlantLibrary", "");
            PlantLibraryName = library.empty() ? std::string() : ExpandPath(library);
        }
        CheckPlantFiles();
        if (Checking()) {
            CheckPlantLink();
        } else if (!ErrorInitialization) {
            AttachPlant();
        }
        if (!ErrorInitialization) {
            ParamFileName = ExpandPath(kParamFile);
            if (FileExists(ParamFileName)) {
                LogWrite("ParamFileName: " + ParamFileName);
            }
        }
    }

    LogWrite(std::string("initialization done ") + (ErrorInitialization ? "-1" : "0"));
    EventWrite(EventRecord(plant_names::JournalRecordType::InitDone)
                   .Number("enable_reason_dialog", EnableReasonDialog ? 1 : 0)
                   .str());
}

void Finalization(PlantLink link) {
    if (link == PlantLink::Detach) {
        Log = platform::LibShClose();
        LogWrite("Logout Mem " + std::to_string(Log.load()));
        const std::string note = platform::PlantLinkCloseNote();
        if (!note.empty()) {
            LogWrite("WARNING: plant link closed: " + note);
        }
    }
    WriteStatus(4, "");
    LogWrite("finalization");
    EventWrite(EventRecord(plant_names::JournalRecordType::Finalization).str());
}

}  // namespace vokrin_mem_u
