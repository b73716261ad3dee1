#pragma once

// A measurement read-out: a grey bevelled panel at a pixel position showing, in large digits,
// the value of the scale that the component's selector switch currently selects, and below it
// the component's name with the scale's number.
//
// A read-out knows up to ten scale slots of its component (the base file's
// "<Component>_Scale<i>" analog inputs 0 to 15), each with a coefficient and a raw offset from
// the settings file, and optionally a binary input that is on while the scale works in its
// large range ("I_Scale<i><c>large"), with "Range" and "Range_Fine" from the parameters file.
//
// Contract:
//  - The constructor runs in the GUI thread, during the construction: it reads the
//    configuration (logging each slot), builds the panel and its two labels on the main form
//    (the value "-0.000" in red until the first display), and resolves the identifiers. It does
//    not start the thread: Start() does.
//  - The thread, every 100 ms, reads the slot NumSwitchScale() of the component's switch (when
//    the component has one and the slot is usable: 1 to 10 with an analog input 0 to 15),
//    reads its range input and analog input and, when the slot, the raw value or the range
//    input differ from the last display's, hands Displ to the GUI thread, waiting until it has
//    run. An unusable slot leaves the last display standing.
//  - Displ shows (raw - offset) x coefficient, divided by Range / Range_Fine while the range
//    input is off (green), else as it is (red); with ShownDecimals(Digits) decimals and ".".
//    A text too wide for the value label at kValuePixels is shown at the largest pixel size
//    down to kSmallestValuePixels at which it fits, else as the overflow mark, "#" across the
//    label after a "-" for a negative value: never cut (FitValue).
//  - When its loop ends the thread logs "Measure <Component> Terminated" and sets StatKonec.
//    Shutdown joins it before the panel goes, so no display runs on a destroyed label.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/gui/bevel_panel.h"
#include "platform/gui/text_label.h"
#include "platform/gui/worker_thread.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_ini {
class IniFile;
}

namespace vokrin_u {

class TThreadMeasure final : public platform::WorkerThread {
public:
    static constexpr int kCycleMs = 100;
    static constexpr int kSlots = 10;
    // Analog inputs a slot may read: 0 to 15.
    static constexpr std::int32_t kMaxAnalogInput = 15;
    // Panel size in pixels.
    static constexpr int kPanelWidth = 92;
    static constexpr int kPanelHeight = 54;
    // Pixel size of the value's digits, and the smallest to which a value too wide for its
    // label is shrunk before the overflow mark is shown instead.
    static constexpr int kValuePixels = 21;
    static constexpr int kSmallestValuePixels = 12;

    // `X`, `Y` the panel's top-left pixel; `Component` the "AnalogSignal" name; `PrecDigits`
    // the decimals ("Precision"); `NumCom` the component number; `language` the construction's
    // reader of the language file.
    TThreadMeasure(std::int32_t X, std::int32_t Y, const std::string& Component,
                   std::int32_t PrecDigits, std::int32_t NumCom,
                   const vokrin_ini::IniFile& language);

    // Run in the GUI thread through the hand-over: shows slot Scale.
    void Displ();

    // Whether slot `i` can be read: 1 to 10 with an analog input 0 to 15.
    bool Usable(std::int32_t i) const;

    template <typename T>
    using Slots = std::array<T, kSlots + 1>;  // [1..10]

    std::string Name;
    std::string Compo;
    Slots<std::int32_t> Number{};
    Slots<std::int32_t> I_Range{};
    Slots<double> Coeff{};
    Slots<std::int32_t> OffsetA{};
    std::int32_t MX = 0;
    std::int32_t MY = 0;
    platform::BevelPanel* Panel = nullptr;    // owned by the main form
    platform::TextLabel* Measure = nullptr;   // owned by Panel
    platform::TextLabel* ScaleNum = nullptr;  // owned by Panel
    std::string FineRangeStr;
    std::string LargeRangeStr;
    Slots<double> FineRange{};
    Slots<double> LargeRange{};
    Slots<std::int32_t> Ident{};
    Slots<std::int32_t> IdentRange{};
    // Filled by the thread's reads and read by Displ while the thread waits for it.
    Slots<std::int16_t> Converter{};
    Slots<std::uint8_t> RangeInput{};
    bool Live = true;  // whether the last reads gave live values (platform::ReadIsLive)
    std::int32_t Scale = 0;
    std::int32_t Digits = 0;
    std::int32_t NCom = 0;
    std::atomic<bool> StatKonec{false};

private:
    void Execute() override;
    // Reads slot `i`'s configuration, logging it.
    void ReadSlot(std::int32_t i, const vokrin_ini::IniFile& base,
                  const vokrin_ini::IniFile& settings, const std::string& shortName);
    void BuildPanel(const vokrin_ini::IniFile& language);
};

}  // namespace vokrin_u
