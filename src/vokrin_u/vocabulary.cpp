/*
 * Defines the pointer tables through which the panel's controls and threads find each other, and
 * the helpers that construction shares. The tables start out null and are filled as controls are
 * created, so a null entry means that nothing was built for that cell or number.
 */
#include "vokrin_u/vocabulary.h"

#include <QString>

#include <algorithm>

#include "ini/ini_file.h"
#include "text/windows_1250.h"
#include "vokrin_mem_u/decisions.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/reason_dialog.h"

namespace vokrin_u {
TForm1* Form1 = nullptr;
Grid<TSpeedButtonSwitch> Switch{};
Grid<TSpeedButtonSelectOpenSilo> SiloOpenButton{};
Grid<TSpeedButtonSelectOpenBin> BinOpenButton{};
Grid<TSpeedButtonSelectFlushBin> BinFlushButton{};
Grid<TSpeedButtonUniversal> UniversalButton{};
Grid<WorkerThread> TestSiloKeys{};
Grid<WorkerThread> TestBinKeys{};
Grid<WorkerThread> TestBinFlushKeys{};
Grid<WorkerThread> UniversalKeys{};
// Indexed directly by component number, so lookups must check the number against the size first.
std::array<TSpeedButtonSwitch*, 5> ComponetSwitch{};
std::array<TImageLed*, LEDMAX + 1> ImageLed{};
std::array<WorkerThread*, LEDMAX + 1> TestLed{};
std::array<WorkerThread*, MEASUREMAX + 1> ThreadMeasure{};
WorkerThread* PanelFocus = nullptr;
ReasonDialog* Form2 = nullptr;
platform::SpeedButton* PC_StatusButton = nullptr;
std::vector<platform::WorkerPtr> Workers;

void StartWorker(WorkerThread& worker) {
    // The controls start their own workers from their Init, which is handed the layout and
    // language files only: the check is asked of the configuration unit here.
    if (!vokrin_mem_u::Checking()) {
        worker.Start();
    }
}

QString LanguageText(const vokrin_ini::IniFile& language, const char* key) {
    // An empty key is let through without a report, since it names no text that could be missing.
    if (key[0] != '\0' && !language.KeyExists(DIC, key)) {
        vokrin_mem_u::Report(language.FileName(), DIC, key,
                             "missing: the panel shows the key itself in place of its text",
                             vokrin_mem_u::Finding::Severity::Warning);
    }
    // The key is also the default, so a missing text goes through the same decoding as a found
    // one.
    return QString::fromStdString(
        vokrin_text::Windows1250ToUtf8(language.ReadString(DIC, key, key)));
}

// Narrows first and compares afterwards: -1 is kept as 255, which differs from -1 and is reported,
// while a missing name gives 0 and passes silently.
std::uint8_t ComponentNumber(const vokrin_ini::IniFile& layout, const std::string& name) {
    const std::int32_t number = layout.ReadInteger("NumComponent", name, 0);
    const auto kept = static_cast<std::uint8_t>(number);
    if (kept != number) {
        vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, "NumComponent", name,
                             std::to_string(number) +
                                 " is outside 0 to 255: the switch and buttons take it as " +
                                 std::to_string(kept),
                             vokrin_mem_u::Finding::Severity::Warning);
    }
    return kept;
}

// Linear search that needs no sorted input; an empty vector gives false.
bool Contains(const std::vector<std::int32_t>& Arr, std::int32_t Val) {
    return std::find(Arr.begin(), Arr.end(), Val) != Arr.end();
}

}  // namespace vokrin_u
