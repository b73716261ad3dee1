/*
 * Sets up a picture button for one fixed command and works out which bin a press addresses. Init
 * places the button in its grid cell, settles the command fields and both pictures, and only then
 * binds the mouse to the main form's handlers. The bin is not settled there: MouseBin and KeyBin
 * look at the selector switches on each call, so a switch turned after construction still counts.
 */
#include "vokrin_u/universal_button.h"

#include "ini/ini_file.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

// The switch of component `component` (1 to 4), or nothing when it has none.
const TSpeedButtonSwitch* ComponentSwitch(std::uint8_t component) {
    // The table has entries 0 to 4, so a component such as 7 or 8 gives null here instead of an
    // access beyond its end.
    return component < ComponetSwitch.size() ? ComponetSwitch[component] : nullptr;
}

}  // namespace

TSpeedButtonUniversal::TSpeedButtonUniversal(QWidget* parent) : platform::SpeedButton(parent) {}

void TSpeedButtonUniversal::Init(std::int32_t X, std::int32_t Y, std::int16_t ComKey,
                                 std::int16_t FunKey, std::uint8_t CN, std::uint8_t BN,
                                 std::uint8_t FN, const QImage& G_Off, const QImage& G_On,
                                 const vokrin_ini::IniFile& layout,
                                 const vokrin_ini::IniFile& language) {
    IniSection = CellSection(X, Y);
    setGeometry(CellPixel(X, layout.ReadInteger(IniSection, "OffsetX", 0)),
                CellPixel(Y, layout.ReadInteger(IniSection, "OffsetY", 0)), WIDTHGLYPH, WIDTHGLYPH);
    SetFlat(true);
    SetHint(LanguageText(language, HintName.c_str()));

    // Pointers let the special case below swap both pictures before anything is stored.
    const QImage* off = &G_Off;
    const QImage* on = &G_On;
    if (CN == 8 && BN == 1 && FN == RIGHT_NUM) {
        // In the layout an open button of component 8, bin 1; in the plant it opens that bin.
        FN = DOWN_NUM;
        FunKey = DOWNARROWKEY;
        off = &BinOpenButtonBmp[0];
        on = &BinOpenButtonBmp[1];
    }
    Key1 = ComKey;
    Key2 = FunKey;
    CompNum = CN;
    BinNum = BN;
    Func = FN;
    GlyphOn = *on;
    GlyphOff = *off;
    // Logged after the special case, so a converted button shows Key2 as 40, the down arrow, not
    // the key passed in.
    vokrin_mem_u::LogWrite(".   Key1 " + std::to_string(Key1) + ".   Key2 " + std::to_string(Key2) +
                           ".   CompNum " + std::to_string(CompNum) + ".   BinNum " +
                           std::to_string(BinNum) + ".   FuncNum " + std::to_string(Func));

    ShowHeld(false);
    OnMouseDown([](platform::SpeedButton* sender, platform::MouseButton button) {
        Form1->UniversalButtonMouseDown(sender, button);
    });
    OnMouseUp([](platform::SpeedButton* sender, platform::MouseButton button) {
        Form1->UniversalButtonMouseUp(sender, button);
    });
    show();
}

// With the component-1 switch at bin 3, a component 7 button gives 3; if that switch does not
// exist, it falls through to BinNum.
std::uint8_t TSpeedButtonUniversal::MouseBin() const {
    const TSpeedButtonSwitch* first = ComponentSwitch(1);
    if (first != nullptr && CompNum == 7) {
        return Low8(first->NumSwitchBin());
    }
    if (CompNum >= 1 && CompNum <= 4) {
        if (const TSpeedButtonSwitch* own = ComponentSwitch(CompNum); own != nullptr) {
            return Low8(own->NumSwitchBin());
        }
    }
    return BinNum;
}

// For component 3 with BinNum 1 and its own switch at bin 5, this gives 1 where MouseBin gives 5.
std::uint8_t TSpeedButtonUniversal::KeyBin() const {
    const TSpeedButtonSwitch* first = ComponentSwitch(1);
    if (first != nullptr && (CompNum == 7 || CompNum == 1)) {
        return Low8(first->NumSwitchBin());
    }
    return BinNum;
}

void TSpeedButtonUniversal::ShowHeld(bool held) {
    SetGlyph(held ? GlyphOn : GlyphOff);
}

}  // namespace vokrin_u
