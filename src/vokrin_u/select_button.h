#pragma once

// The buttons that act on the silo or bin chosen on their component's selector switch: silo-open
// (opens the switch's silo), bin-open and bin-flush (open or flush the switch's bin). They are
// one family: the same fields, the same Init, the same way of finding the switch through the
// component number, and a key thread of the same shape (select_keys.h). What sets a member
// apart is its TSelectKind.
//
// Contract of Init(X, Y, layout, language, reasons), GUI thread, once, right after the
// construction created the button into its grid at (X, Y): reads the cell's "Component", its
// number in "NumComponent" and "KeyComponent", and finds the component's switch through
// ComponetSwitch. Every check logs its line (the ones of each step begin with three blanks); a
// failed one is also handed back in `reasons`. A button that fails a check is not shown, starts
// no thread, and Init returns false: the caller drops it and empties its grid cell. Otherwise the
// button is placed on the main form showing its released picture, its key thread runs (owned by
// Workers, listed in the kind's thread grid) and Init returns true. IniSection, ComponentName, SWX,
// SWY, Key1 and CompNum are fixed before the thread starts.

#include <cstdint>
#include <span>
#include <string>

#include <QImage>

#include "platform/gui/speed_button.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_ini {
class IniFile;
}

namespace vokrin_u {

class TInitReasons;
class TSpeedButtonSwitch;
class TSpeedButtonSelect;

// What one member of the family has of its own.
struct TSelectKind {
    const char* hintKey;       // language-file text of the hint, under "Dictionary"
    const char* creationWord;  // "Create ButtonSelectOpen ", ...
    // Pictures: [0] released, then held ([1], and [2] for a silo opened with code plus 32).
    std::span<const QImage> bitmaps;
    Grid<WorkerThread>* threadGrid;
    // The main form's handlers, bound to the button's mouse events.
    void (TForm1::*mouseDown)(platform::SpeedButton* sender, platform::MouseButton button);
    void (TForm1::*mouseUp)(platform::SpeedButton* sender, platform::MouseButton button);
    // Creates and starts the key thread of `button` with its switch.
    platform::WorkerPtr (*startKeyThread)(TSpeedButtonSwitch* switchButton,
                                          TSpeedButtonSelect* button);
};

class TSpeedButtonSelect : public platform::SpeedButton {
public:
    // `layout` and `language` are the construction's readers of the layout and language files.
    bool Init(std::int32_t X, std::int32_t Y, const vokrin_ini::IniFile& layout,
              const vokrin_ini::IniFile& language, TInitReasons& reasons);

    // The linked switch, Switch[SWX][SWY]; never null for a button that passed Init, for the
    // switch was there when it did and switches live as long as buttons.
    TSpeedButtonSwitch* LinkedSwitch() const;

    // Shows entry `index` of the kind's pictures. GUI thread only.
    void ShowBitmap(std::size_t index);

    std::string IniSection;
    std::string ComponentName;
    std::int32_t SWX = 0;
    std::int32_t SWY = 0;
    std::int16_t Key1 = 0;
    std::uint8_t CompNum = 0;

protected:
    explicit TSpeedButtonSelect(const TSelectKind& kind);

private:
    const TSelectKind& kind_;
};

class TSpeedButtonSelectOpenSilo final : public TSpeedButtonSelect {
public:
    TSpeedButtonSelectOpenSilo();
};

class TSpeedButtonSelectOpenBin final : public TSpeedButtonSelect {
public:
    TSpeedButtonSelectOpenBin();
};

class TSpeedButtonSelectFlushBin final : public TSpeedButtonSelect {
public:
    TSpeedButtonSelectFlushBin();
};

}  // namespace vokrin_u
