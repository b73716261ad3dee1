#pragma once

// The configuration unit: it finds and checks the panel's configuration files at start-up,
// attaches to the plant variable library, and provides the log, the event journal, the status
// file and the command write to every other part of the program.
//
// Lifecycle: Initialization() runs once in the main thread before any window or worker thread
// exists; Finalization() runs once, last, after every worker has been joined. Between the two
// the globals below are only read, so no lock guards them; the flags and identifiers are
// atomics all the same, since worker threads read them.
//
// Files are found relative to the process's working directory. After start-up the *FileName
// globals hold absolute paths (except IniFileName and LogFileName, used as written).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ini/ini_file.h"
#include "plant_names/plant_names.h"
#include "platform/os/clock.h"
#include "vokrin_mem_u/decisions.h"
#include "vokrin_mem_u/event_record.h"
#include "vokrin_mem_u/plant_paths.h"  // ExpandPath, FileExists

namespace vokrin_mem_u {

// --- Globals ----------------------------------------------------------------------------------

extern std::string IniFileName;       // "vokrin.ini", relative, never expanded
extern std::string CFGFileName;       // layout file "data/vokrin.cfg", absolute
extern std::string PosFileName;       // position file "data/position.ini", absolute
extern std::string BaseFileName;      // from "BaseFilePath"
extern std::string SettingsFileName;  // from "SettingsFilePath"
extern std::string StatusFileName;    // from "StatusFilePath"
extern std::string LanguageDir;       // "LanguageDir" exactly as configured
extern std::string LanguageIniName;   // LanguageDir + "/language.ini", absolute
extern std::string LanguageFileName;  // LanguageDir + "/" + code + "/vokrin." + code, absolute
extern std::string ParamFileName;     // "../set/parameters/parameters.ini", absolute

extern std::atomic<bool> ErrorInitialization;  // a start-up check failed
extern std::atomic<bool> EnableReasonDialog;   // unhiding the panel asks for a reason first
extern std::atomic<bool> StatusFileReady;      // the status file was created and found at start

using plant_names::VO_BinName;   // "M_Bin"
using plant_names::VO_CompName;  // "M_Component"
using plant_names::VO_SiloName;  // "M_Silo"

extern std::string LogFileName;  // "data/vokrin.log", relative, never expanded
// The logs of earlier runs that a start keeps beside LogFileName: LogFileName + ".1" (the
// previous run's) up to + ".3".
inline constexpr int kLogGenerations = 3;
extern std::string EventsFileName;  // "vokrin_events.jsons", absolute

// The quit file: its appearance in the working directory ends the panel.
inline constexpr const char* QuitFileName = "quit";

// Identifiers of the three command variables; 0 until resolved.
extern std::atomic<std::int32_t> VO_CompIdent;
extern std::atomic<std::int32_t> VO_BinIdent;
extern std::atomic<std::int32_t> VO_SiloIdent;

extern std::atomic<std::int32_t> Chyba;  // count of log lines that could not be written
extern std::atomic<std::int32_t> Log;    // last result of attaching or detaching the plant link

// Optional "PlantLibrary" of section "General": the external plant library, absolute; empty
// for the built-in plant bus.
extern std::string PlantLibraryName;

// --- Start-up and shut-down -------------------------------------------------------------------

// Runs every start-up step in order; reports failure only through the log, the status file
// and ErrorInitialization. A data directory or log that cannot be created is also reported on
// standard error (there is no log to say it) and counts as a start-up error. Every decision goes
// to `decisions`, which first hears the INI reader's read problems (Decisions::
// HearIniReadProblems). When it is checking, start-up makes and changes no file (no log, no
// status file, no journal record, no leftover removed) and attaches no plant link; it reports
// instead what would keep the panel from doing so, and goes on past a missing plant file so that
// one check lists them all.
void Initialization(Decisions& decisions);

// Detaches from the plant link, writes status 4, logs "finalization" and writes the
// "finalization" record. KeepAttached leaves the link alone, for an emergency end while a
// thread may still be inside it ("Logout Mem" is then not logged).
enum class PlantLink { Detach, KeepAttached };
void Finalization(PlantLink link = PlantLink::Detach);

// --- Log, journal, status and command write ----------------------------------------------------

// Appends one line to the log: Chyba, two blanks, Cas(), S, CR LF, in one write call, always
// on a line of its own. Safe from any thread; lines never interleave. A failed write adds one
// to Chyba and sends the line to standard error instead. Before Initialization() has named the
// log (LogFileName empty), and while a configuration check runs (Checking()), it does nothing.
void LogWrite(std::string_view S);

// The log line's time prefix for the current local time: "hh:mm:ss.zzz - ".
std::string Cas();
std::string FormatCas(const platform::LocalTimeOfDay& time);

// Appends S, a complete journal record (see EventRecord), and CR LF to the event journal in one
// write call (a configuration check does not call it), creating the journal when it is missing. The
// record always starts a line of its own, even after a last line that another writer left without
// its line end. Safe from any thread. A record that cannot be written is reported by a "WARNING: "
// log line and lost.
void EventWrite(std::string_view S);

// Seconds since 1970-01-01 00:00:00 UTC, rounded to the nearest second, in decimal.
std::string TimeStampStr();
std::int64_t TimeStampFrom(std::chrono::system_clock::time_point time);

// Sets "Status" and "StatusText" in section "General" of the status file and reads them back,
// up to six times 15 ms apart until the code read back matches; then logs what was read back.
// Without a usable status file it only logs. A configuration check does not call it: the status
// file is the running panel's. Blocks for 15 to 90 ms.
void WriteStatus(std::int32_t Stat, std::string_view StatText);

// The command write: Comp to "M_Component", Bin to "M_Bin", Silo to "M_Silo", in that order, as
// one unit (no other command write comes between them). Returns 0 when all three were written;
// otherwise stops at the first failed write and returns the library's code for "M_Component",
// the code + 10 for "M_Bin", the code + 20 for "M_Silo", after logging
// "ERROR: command write C, B, S failed at NAME (result R)".
std::int32_t WriteVO(std::uint8_t Comp, std::uint8_t Bin, std::uint8_t Silo);

}  // namespace vokrin_mem_u
