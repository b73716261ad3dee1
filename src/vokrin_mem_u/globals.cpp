/*
 * Holds the process-wide paths, flags and numbers that start-up fills in and the rest of the unit
 * reads. The atomics may be read from any thread; the strings have no lock here, so set them
 * before other threads read them.
 */
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

std::string IniFileName;
std::string CFGFileName;
std::string PosFileName;
std::string BaseFileName;
std::string SettingsFileName;
std::string StatusFileName;
std::string LanguageDir;
std::string LanguageIniName;
std::string LanguageFileName;
std::string ParamFileName;

std::atomic<bool> ErrorInitialization{false};
std::atomic<bool> EnableReasonDialog{false};
std::atomic<bool> StatusFileReady{false};

std::string LogFileName;
std::string EventsFileName;

std::atomic<std::int32_t> VO_CompIdent{0};
std::atomic<std::int32_t> VO_BinIdent{0};
std::atomic<std::int32_t> VO_SiloIdent{0};

std::atomic<std::int32_t> Chyba{0};
std::atomic<std::int32_t> Log{0};

std::string PlantLibraryName;

}  // namespace vokrin_mem_u
