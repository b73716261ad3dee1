#pragma once

// The selector switch: a picture button showing a rotary selector with 1 to 12 positions, one
// switch per component (1 aggregate, 2 cement, 3 water, 4 admixture). A position is a silo
// number of the component; through the base file it also picks the bin that silo feeds and the
// scale that weighs that bin. The switch never writes to the plant: the buttons of its component
// read it when they send their command writes.
//
// Contract:
//  - Init(X, Y, layout, language, reasons) runs once, in the GUI thread, right after the
//    construction created the switch into Switch[X][Y]. It registers the switch in
//    ComponetSwitch, reads the base file, and on success places the switch and its two labels on
//    the main form (position 1, both labels "1") and returns true. On failure it logs why, leaves
//    ComponetSwitch as it was before the call, and returns false: the caller then drops the
//    switch and empties its grid cell, so no one can ever reach a discarded switch. Why it
//    failed, and what works but is probably not meant (a bins count kept within bounds, a switch
//    that takes the place of an earlier one of its component), it hands back in `reasons`.
//  - R, SelectBin, SelectScale, CompNum, SWX and SWY are fixed once Init has returned; any
//    thread may then read them, and the position (the atomic Tag), without a lock.
//  - The position, the glyph and the label texts change only in the GUI thread, through
//    ShowPosition (mouse presses, and the silo key threads' hand-overs).

#include <array>
#include <cstdint>
#include <string>

#include "platform/gui/speed_button.h"
#include "platform/gui/text_label.h"

namespace vokrin_ini {
class IniFile;
}

namespace vokrin_u {

class TInitReasons;

class TSpeedButtonSwitch : public platform::SpeedButton {
public:
    // Positions recorded per switch; a bin with more silos fails the 1-to-12 check anyway.
    static constexpr int kMaxPositions = 20;
    // Highest number of positions a switch may have (its pictures PREPIN1..PREPIN12).
    static constexpr int kMaxPole = 12;

    TSpeedButtonSwitch();

    // `layout` and `language` are the construction's readers of the layout and language files.
    bool Init(std::int32_t X, std::int32_t Y, const vokrin_ini::IniFile& layout,
              const vokrin_ini::IniFile& language, TInitReasons& reasons);

    // Number of positions, 1 to 12 once Init has succeeded.
    std::int32_t Pole() const { return R; }
    // Current position, 1 to Pole().
    std::int32_t NumSwitch() const { return static_cast<std::int32_t>(Tag()); }
    // The bin fed by the silo at the current position; 0 when it feeds none.
    std::int32_t NumSwitchBin() const { return SelectBin[ClampedPosition()]; }
    // The scale of that bin; 0 when none.
    std::int32_t NumSwitchScale() const { return SelectScale[ClampedPosition()]; }

    // Sets the position to `p` (1 to Pole(); other values are kept within it) and shows it: the
    // glyph SwitchBmp[p], the position label p, the bin label NumSwitchBin(). GUI thread only.
    void ShowPosition(std::int32_t p);

    std::int32_t R = 0;
    platform::TextLabel* L = nullptr;   // position label; owned by the main form
    platform::TextLabel* LB = nullptr;  // bin label; owned by the main form
    std::string IniSection;
    std::int32_t SWX = 0;
    std::int32_t SWY = 0;
    std::uint8_t CompNum = 0;
    std::array<std::int32_t, kMaxPositions + 1> SelectBin{};    // [1..20]
    std::array<std::int32_t, kMaxPositions + 1> SelectScale{};  // [1..20]

private:
    // The position as an index of SelectBin: never outside 1..20, whatever Tag holds.
    std::size_t ClampedPosition() const;
    // Reads the bins and silos of the component from the base file into R and the arrays.
    void ReadPlantDescription(const std::string& componentName, TInitReasons& reasons);
};

}  // namespace vokrin_u
