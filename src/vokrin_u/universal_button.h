#pragma once

// A universal button: a picture button that sends one fixed command while it is held (lift up or
// down, start, stop, open, close) for a component and bin, by the left mouse button or by a
// chord of two keys (the component key Key1 with the kind's function key Key2) that its key
// thread (universal_keys.h) polls. Press sends (CompNum, bin, Func); release the zero write.
//
// Contract of Init, GUI thread, once, right after the construction created the button into
// UniversalButton[X][Y] and set HintName: places the button on the main form at the cell
// (plus the cell's "OffsetX"/"OffsetY"), flat, with its hint from the language file; applies
// the one special case (an open button of component 8, bin 1 becomes a bin-open button: code 14,
// the down arrow, the bin-open pictures); fixes the fields, logs them, shows GlyphOff and binds
// the mouse handlers. It cannot fail. The key thread is started afterwards by the construction.
// Every field is fixed before the key thread exists; any thread may read them afterwards.
//
// The bin of a press differs between mouse and keys (MouseBin, KeyBin).

#include <QImage>

#include <cstdint>
#include <string>

#include "platform/gui/speed_button.h"

namespace vokrin_ini {
class IniFile;
}

namespace vokrin_u {

class TSpeedButtonUniversal final : public platform::SpeedButton {
public:
    // `parent` is the main form, which owns the control.
    explicit TSpeedButtonUniversal(QWidget* parent);

    // `layout` and `language` are the construction's readers of the layout and language files.
    void Init(std::int32_t X, std::int32_t Y, std::int16_t ComKey, std::int16_t FunKey,
              std::uint8_t CN, std::uint8_t BN, std::uint8_t FN, const QImage& G_Off,
              const QImage& G_On, const vokrin_ini::IniFile& layout,
              const vokrin_ini::IniFile& language);

    // The bin a mouse press sends: that of the component-1 switch for component 7, that of the
    // component's own switch for components 1 to 4, else BinNum; low 8 bits.
    std::uint8_t MouseBin() const;
    // The bin a key press sends: that of the component-1 switch for components 7 and 1, else
    // BinNum (so components 2 to 4 always send BinNum by keys); low 8 bits.
    std::uint8_t KeyBin() const;

    // Shows GlyphOn (held) or GlyphOff. GUI thread only.
    void ShowHeld(bool held);

    std::string IniSection;
    std::int16_t Key1 = 0;
    std::int16_t Key2 = 0;
    std::uint8_t CompNum = 0;
    std::uint8_t BinNum = 0;
    std::uint8_t Func = 0;
    QImage GlyphOn;
    QImage GlyphOff;
    std::string HintName;
};

}  // namespace vokrin_u
