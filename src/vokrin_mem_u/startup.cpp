// The start-up chain and the shut-down of the configuration unit (Initialization,
// Finalization; their contracts are in vokrin_mem_u.h): the log made, the panel's files found
// and checked in their fixed order, the status file made, the plant link attached. The rules it
// applies live in files of their own: plant_paths.h, log_rotation.h, status_file_clash.h,
// modbus_check.h.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/os/clock.h"
#include "platform/os/file_io.h"
#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/log_rotation.h"
#include "vokrin_mem_u/modbus_check.h"
#include "vokrin_mem_u/plant_paths.h"
#include "vokrin_mem_u/status_file_clash.h"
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
void CheckLogPlace(Decisions& decisions) {
    std::error_code ec;
    if (std::filesystem::exists("data", ec) && !std::filesystem::is_directory("data", ec)) {
        decisions.Report("data", "", "", "is not a directory: the panel cannot keep its log");
    } else if (std::filesystem::exists(platform::NativePath(LogFileName), ec) &&
               !FileExists(LogFileName)) {
        decisions.Report(LogFileName, "", "", "is not a regular file: the panel cannot start");
    }
}

// The status file anew, holding only the start time, so that nothing of an earlier run is
// mistaken for this one.
bool CreateStatusFile(std::string* error) {
    const std::string text = "[Init]\r\nTime=" + LongTimeString(platform::LocalTimeNow()) + "\r\n";
    return platform::ReplaceWholeFile(StatusFileName, text, error);
}

// Temporary files that a whole-file replacement of an earlier run left behind when it was
// killed; those of processes that still run are theirs.
void RemoveLeftovers(const std::string& path) {
    for (const std::string& leftover : platform::RemoveStaleReplacements(path)) {
        LogWrite("INFO: removed leftover temporary file <" + leftover + ">");
    }
}

// A file that a setting names and start-up cannot use, as a check reports it: the setting that
// names it, and the path it gave.
Finding MissingFile(const std::string& settingFile, const char* key, const std::string& path,
                    const std::string& configured) {
    return {settingFile, "General", key,
            configured == kNotFound ? std::string("not set")
                                    : "names <" + path + ">, which " + WhyNotUsable(path)};
}

// The base and settings files (both always checked, so both errors can show), then the
// language selector and language files. A configuration check goes on to the language files
// whatever it found before, so that one run lists every missing file.
void CheckPlantFiles(Decisions& decisions) {
    const std::string baseSetting = BaseFileName;
    BaseFileName = ExpandPath(BaseFileName);
    LogWrite("BaseFileName  <" + BaseFileName + ">");
    if (!FileExists(BaseFileName)) {
        decisions.Decide("ERROR: base.ini not found",
                         MissingFile(IniFileName, "BaseFilePath", BaseFileName, baseSetting));
        ErrorInitialization = true;
    }
    const std::string settingsSetting = SettingsFileName;
    SettingsFileName = ExpandPath(SettingsFileName);
    LogWrite("SettingsFilePath  <" + SettingsFileName + ">");
    if (!FileExists(SettingsFileName)) {
        decisions.Decide(
            "ERROR: settings.ini not found",
            MissingFile(IniFileName, "SettingsFilePath", SettingsFileName, settingsSetting));
        ErrorInitialization = true;
    }
    if (ErrorInitialization && !decisions.Checking()) {
        return;
    }
    LanguageIniName = LanguageSelectorPath(LanguageDir);
    LogWrite("LanguageIniName  <" + LanguageIniName + ">");
    if (!FileExists(LanguageIniName)) {
        decisions.Decide("ERROR: language.ini not found",
                         MissingFile(IniFileName, "LanguageDir", LanguageIniName, LanguageDir));
        ErrorInitialization = true;
        return;
    }
    const vokrin_ini::IniFile LanguageIni(LanguageIniName);
    const std::string code = LanguageIni.ReadString("General", "CurrentLanguage", kNotFound);
    LanguageFileName = LanguageFilePath(LanguageDir, code);
    LogWrite("LanguageFileName  <" + LanguageFileName + ">");
    if (!FileExists(LanguageFileName)) {
        decisions.Decide("ERROR: language file not found",
                         {LanguageIniName, "General", "CurrentLanguage",
                          code == kNotFound ? std::string("not set")
                                            : "names <" + LanguageFileName + ">, which " +
                                                  WhyNotUsable(LanguageFileName)});
        ErrorInitialization = true;
    }
}

// What a check can tell of the plant link without attaching to it: whether the configured
// library is there, and for the Modbus link whether its settings can be used. The library is not
// loaded: loading runs its code, and it may attach to the plant.
void CheckPlantLink(Decisions& decisions) {
    if (PlantLibraryName.empty()) {
        return;
    }
    if (!FileExists(PlantLibraryName)) {
        decisions.Report(
            IniFileName, "General", "PlantLibrary",
            "names <" + PlantLibraryName + ">, which " + WhyNotUsable(PlantLibraryName));
    }
    CheckModbusSettings(decisions, PlantLibraryName);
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

// What else would keep the panel from creating its status file, as a check reports it (a
// status file that names another file of the panel is a decision of its own).
void CheckStatusFile(Decisions& decisions, const std::string& setting, const std::string& clash) {
    const auto report = [&decisions](const std::string& text) {
        decisions.Report(IniFileName, "General", "StatusFilePath", text);
    };
    std::error_code ec;
    if (setting == kNotFound) {
        report("not set");
    } else if (!clash.empty()) {
        return;
    } else if (!std::filesystem::is_directory(platform::NativePath(StatusFileName).parent_path(),
                                              ec)) {
        report("names <" + StatusFileName + ">, whose directory does not exist");
    } else if (std::filesystem::exists(platform::NativePath(StatusFileName), ec) &&
               !FileExists(StatusFileName)) {
        report("names <" + StatusFileName + ">, which is not a regular file");
    }
}

}  // namespace

void Initialization(Decisions& decisions) {
    decisions.HearIniReadProblems();
    ErrorInitialization = false;
    IniFileName = "vokrin.ini";

    LogFileName = "data/vokrin.log";
    std::string keepProblem;
    if (decisions.Checking()) {
        CheckLogPlace(decisions);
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
        decisions.Decide(
            "ERROR: IniFileName not found <" + IniFileName + ">",
            {IniFileName, "", "", WhyNotUsable(IniFileName) + ": the panel cannot start"});
        ErrorInitialization = true;
    }

    CFGFileName = ExpandPath("data/vokrin.cfg");
    if (FileExists(CFGFileName)) {
        LogWrite("CFGFileName  <" + CFGFileName + ">");
    } else {
        decisions.Decide(
            "ERROR: CFGFileName not found <" + CFGFileName + ">",
            {CFGFileName, "", "", WhyNotUsable(CFGFileName) + ": the panel cannot start"});
        ErrorInitialization = true;
    }
    PosFileName = ExpandPath("data/position.ini");
    EventsFileName = ExpandPath("vokrin_events.jsons");
    if (!decisions.Checking()) {
        EventWrite(EventRecord(plant_names::JournalRecordType::Init).str());
    }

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
    if (!decisions.Checking()) {
        RemoveLeftovers(PosFileName);
        RemoveLeftovers(StatusFileName);
    }
    const std::string clash = StatusFileClash();
    if (!clash.empty()) {
        decisions.Decide(clash, {IniFileName, "General", "StatusFilePath",
                                 clash.substr(std::string_view("ERROR: ").size())});
    }
    if (decisions.Checking()) {
        // The status file is the running panel's: a check leaves it alone and only says what
        // would keep the panel from creating it. That depends on the station (the path is often
        // one of its own), so the layout is checked all the same.
        CheckStatusFile(decisions, statusSetting, clash);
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
        CheckPlantFiles(decisions);
        if (decisions.Checking()) {
            CheckPlantLink(decisions);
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
    if (!decisions.Checking()) {
        EventWrite(EventRecord(plant_names::JournalRecordType::InitDone)
                       .Number("enable_reason_dialog", EnableReasonDialog ? 1 : 0)
                       .str());
    }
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
