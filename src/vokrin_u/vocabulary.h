#pragma once

// The panel's shared vocabulary: grid and size constants, key codes, the names and codes shared
// with the plant (plant_names.h), language-file text keys, the global grids and arrays through
// which controls and threads are found, and Contains.
//
// The grids hold non-owning pointers: every control is owned by the main form (its Qt parent),
// every worker thread by `Workers`. They are written in the GUI thread during construction, and
// only shutdown clears entries afterwards; worker threads read them without a lock.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plant_names/plant_names.h"
#include "platform/gui/worker_thread.h"

class QString;

namespace platform {
class SpeedButton;
}

namespace vokrin_ini {
class IniFile;
}

namespace vokrin_u {

// --- Grid, sizes and counts ----------------------------------------------------------------
using plant_names::MAXX;
using plant_names::MAXY;
inline constexpr int SPACE = 56;       // grid pitch in pixels
inline constexpr int WIDTHGLYPH = 49;  // width and height of a cell's button in pixels
inline constexpr int LEDSIZE = 8;      // width and height of an LED in pixels
inline constexpr int LEDMAX = 50;      // LEDs 1..50
inline constexpr int MEASUREMAX = 10;  // read-outs 1..10

// --- Key codes (virtual-key codes of the key-state query) ------------------------------------
inline constexpr int LEFTARROWKEY = 37;
inline constexpr int UPARROWKEY = 38;
inline constexpr int RIGHTARROWKEY = 39;
inline constexpr int DOWNARROWKEY = 40;
inline constexpr int OFFKEY = 96;  // keypad 0
inline constexpr int ONKEY = 97;   // keypad 1
inline constexpr int BACKSLASHKEY = 220;

// --- Command codes, components and plant names, shared with the plant ---------------------------
// The base file's sections, keys and signal names are spelt in plant_names.h: names::BinSection,
// names::SiloOutputKey, names::BINARY_OUTPUTS, ...
namespace names = plant_names;
using plant_names::CellSection;
using plant_names::DOWN_NUM;
using plant_names::FLUSH_NUM;
using plant_names::LEFT_NUM;
using plant_names::OFF_NUM;
using plant_names::ON_NUM;
using plant_names::OPERATIONNAME;
using plant_names::PlantSignalName;
using plant_names::RIGHT_NUM;
using plant_names::SECOND_WAY;
using plant_names::ShortComp;
using plant_names::UP_NUM;

// The low 8 bits of a value, as a command write carries it.
inline std::uint8_t Low8(std::int32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// --- Language-file text keys
// ----------------------------------------------------------------------
inline constexpr const char* DIC = "Dictionary";
inline constexpr const char* SILOSELECT = "SiloSelect";
inline constexpr const char* SILONUMBER = "SiloNumber";
inline constexpr const char* BINNUMBER = "BinNumber";
inline constexpr const char* SILOOPEN = "SiloOpen";
inline constexpr const char* BINOPEN = "BinOpen";
inline constexpr const char* BINFLUSH = "BinFlush";

// The language file's text under "Dictionary" / `key` (the key itself when missing), decoded
// from the station's Windows-1250 for display. A configuration check warns of a key other than
// the empty one that the language file lacks.
QString LanguageText(const vokrin_ini::IniFile& language, const char* key);

// The number of component `name` in the layout file's "NumComponent" section (0 when missing) as
// the switches and buttons keep it: in one byte, so 258 is 2. A configuration check warns of a
// number outside 0 to 255.
std::uint8_t ComponentNumber(const vokrin_ini::IniFile& layout, const std::string& name);

// LED colours; the value is the first index of LED_Bmp.
enum TLedColor : int { LED_RED = 0, LED_GREEN = 1, LED_YELLOW = 2 };

// --- Grids and arrays ---------------------------------------------------------------------------
// The grids hold pointers to the controls and their threads, so the vocabulary only declares
// their classes and includes no widget; every grid exists, empty, before construction fills it.
class TForm1;
class TSpeedButtonSwitch;
class TSpeedButtonSelectOpenSilo;
class TSpeedButtonSelectOpenBin;
class TSpeedButtonSelectFlushBin;
class TSpeedButtonUniversal;
class TImageLed;

template <typename T>
using Grid = std::array<std::array<T*, MAXY + 1>, MAXX + 1>;  // [column][row]

extern TForm1* Form1;
extern Grid<TSpeedButtonSwitch> Switch;
extern Grid<TSpeedButtonSelectOpenSilo> SiloOpenButton;
extern Grid<TSpeedButtonSelectOpenBin> BinOpenButton;
extern Grid<TSpeedButtonSelectFlushBin> BinFlushButton;
extern Grid<TSpeedButtonUniversal> UniversalButton;
// The thread grids and arrays hold each kind's worker threads (TThreadTestSiloKeys,
// TThreadTestBinKeys, TThreadTestBinFlushKeys, TThreadUniversalKeys, TThreadTestLed,
// TThreadMeasure, TThreadFocus) through their common base: shutdown is all that reads them.
using WorkerThread = platform::WorkerThread;
extern Grid<WorkerThread> TestSiloKeys;
extern Grid<WorkerThread> TestBinKeys;
extern Grid<WorkerThread> TestBinFlushKeys;
extern Grid<WorkerThread> UniversalKeys;
extern std::array<TSpeedButtonSwitch*, 5> ComponetSwitch;        // [0..4]
extern std::array<TImageLed*, LEDMAX + 1> ImageLed;              // [1..50]
extern std::array<WorkerThread*, LEDMAX + 1> TestLed;            // [1..50]
extern std::array<WorkerThread*, MEASUREMAX + 1> ThreadMeasure;  // [1..10]
extern WorkerThread* PanelFocus;
extern platform::SpeedButton* PC_StatusButton;

// Every worker thread started by the construction, in start order; they own the threads that
// the thread grids point at. Shutdown joins them all before any control is released.
extern std::vector<platform::WorkerPtr> Workers;

// Starts a worker of the panel. A configuration check builds the panel without running it: its
// workers are created, read their configuration and are joined unstarted.
void StartWorker(WorkerThread& worker);

// Whether some element of `Arr` equals `Val`.
bool Contains(const std::vector<std::int32_t>& Arr, std::int32_t Val);

}  // namespace vokrin_u
