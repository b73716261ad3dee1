/*
 * Builds the three kinds of selector-control button with one shared Init; what differs between
 * them comes from a constant TSelectKind. Init follows the cell's component number to that
 * component's switch and keeps only the switch's grid coordinates, which LinkedSwitch turns back
 * into a pointer at each call. The switch must therefore be registered before its buttons are
 * initialised. Nothing is placed on the form until the checks have passed, and the key thread
 * starts last.
 */
#include "vokrin_u/select_button.h"

#include "ini/ini_file.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/init_reasons.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/select_keys.h"
#include "vokrin_u/switch.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;

// The downcast holds because each kind below is used by one constructor only, that of the Button
// class named in its entry.
template <typename Thread, typename Button>
platform::WorkerPtr StartKeyThread(TSpeedButtonSwitch* switchButton, TSpeedButtonSelect* button) {
    platform::WorkerPtr thread(new Thread(switchButton, static_cast<Button*>(button)));
    StartWorker(*thread);
    return thread;
}

const TSelectKind kSiloOpen{
    SILOOPEN,
    "Create ButtonSelectOpen ",
    SiloOpenSwitchBmp,
    &TestSiloKeys,
    &TForm1::SiloOpenSwitchMouseDown,
    &TForm1::SiloOpenSwitchMouseUp,
    &StartKeyThread<TThreadTestSiloKeys, TSpeedButtonSelectOpenSilo>,
};

const TSelectKind kBinOpen{
    BINOPEN,
    "Create ButtonOpenBin ",
    BinOpenButtonBmp,
    &TestBinKeys,
    &TForm1::BinOpenButtonMouseDown,
    &TForm1::BinOpenButtonMouseUp,
    &StartKeyThread<TThreadTestBinKeys, TSpeedButtonSelectOpenBin>,
};

const TSelectKind kBinFlush{
    BINFLUSH,
    "Create ButtonFlushBin ",
    FlushButtonBmp,
    &TestBinFlushKeys,
    &TForm1::BinFlushButtonMouseDown,
    &TForm1::BinFlushButtonMouseUp,
    &StartKeyThread<TThreadTestBinFlushKeys, TSpeedButtonSelectFlushBin>,
};

}  // namespace

// Keeps a reference, so the kind must outlive the button; the three constants above last for the
// whole program. With no parent yet, a button that fails Init never joins the form.
TSpeedButtonSelect::TSpeedButtonSelect(const TSelectKind& kind)
    : platform::SpeedButton(nullptr), kind_(kind) {}

TSpeedButtonSelectOpenSilo::TSpeedButtonSelectOpenSilo() : TSpeedButtonSelect(kSiloOpen) {}
TSpeedButtonSelectOpenBin::TSpeedButtonSelectOpenBin() : TSpeedButtonSelect(kBinOpen) {}
TSpeedButtonSelectFlushBin::TSpeedButtonSelectFlushBin() : TSpeedButtonSelect(kBinFlush) {}

// Indexes the grid without a check of its own: Init calls it only once SWX and SWY are known to be
// in range.
TSpeedButtonSwitch* TSpeedButtonSelect::LinkedSwitch() const {
    return Switch[static_cast<std::size_t>(SWX)][static_cast<std::size_t>(SWY)];
}

void TSpeedButtonSelect::ShowBitmap(std::size_t index) {
    if (index < kind_.bitmaps.size()) {
        SetGlyph(kind_.bitmaps[index]);
    }
}

bool TSpeedButtonSelect::Init(std::int32_t X, std::int32_t Y, const vokrin_ini::IniFile& layout,
                              const vokrin_ini::IniFile& language, TInitReasons& reasons) {
    constexpr std::string_view kIndent = "   ";
    bool ErrorCreate = false;
    IniSection = CellSection(X, Y);
    ComponentName = layout.ReadString(IniSection, "Component", "");

    // An empty name logs nothing here, but CompNum stays 0; switches register only under 1 and up,
    // so the lookup below finds none and Init fails.
    if (!ComponentName.empty()) {
        CompNum = ComponentNumber(layout, ComponentName);
        if (CompNum != 0) {
            LogWrite("   ComponentNum " + std::to_string(CompNum));
        } else {
            reasons.Error("Component", kIndent, "ComponentNum Error");
            ErrorCreate = true;
        }
    }

    // Only components 1 to 4 can have a switch; ComponetSwitch has no entry beyond them.
    const TSpeedButtonSwitch* linked =
        CompNum < ComponetSwitch.size() ? ComponetSwitch[CompNum] : nullptr;
    if (linked == nullptr) {
        reasons.Error("Component", kIndent,
                      "ComponentSwitch:" + std::to_string(CompNum) + " =nil Error");
        return false;
    }
    SWX = linked->SWX;
    SWY = linked->SWY;
    if (SWX < 0 || SWY < 0 || SWX > MAXX || SWY > MAXY) {
        reasons.Error(
            "Component", kIndent,
            "SwitchX:" + std::to_string(SWX) + "   SwitchY:" + std::to_string(SWY) + " Error");
        return false;
    }
    LogWrite("   SwitchX " + std::to_string(SWX));
    LogWrite("   SwitchY " + std::to_string(SWY));
    if (LinkedSwitch() == nullptr) {
        reasons.Error(
            "Component", kIndent,
            "SwitchX:" + std::to_string(SWX) + "   SwitchY:" + std::to_string(SWY) + " =nil Error");
        return false;
    }

    const std::string Key = layout.ReadString(IniSection, "KeyComponent", "");
    if (!Key.empty()) {
        // Only the first byte counts. Going through unsigned char keeps a byte above 127 positive:
        // 0xC4 gives 196, where a signed char would give -60.
        Key1 = static_cast<std::int16_t>(static_cast<unsigned char>(Key.front()));
        LogWrite("   ComponentKey " + Key + "(" + std::to_string(Key1) + ")");
    } else {
        reasons.Error("KeyComponent", kIndent, "ComponentKey Error");
        ErrorCreate = true;
    }
    if (ErrorCreate) {
        return false;
    }

    setParent(Form1);
    setGeometry(CellPixel(X, layout.ReadInteger(IniSection, "OffsetX", 0)),
                CellPixel(Y, layout.ReadInteger(IniSection, "OffsetY", 0)), WIDTHGLYPH, WIDTHGLYPH);
    SetFlat(true);
    SetHint(LanguageText(language, kind_.hintKey));
    auto down = kind_.mouseDown;
    auto up = kind_.mouseUp;
    // The member pointer is captured by value, so the handler needs nothing from Init's frame once
    // Init has returned.
    OnMouseDown([down](platform::SpeedButton* sender, platform::MouseButton button) {
        (Form1->*down)(sender, button);
    });
    OnMouseUp([up](platform::SpeedButton* sender, platform::MouseButton button) {
        (Form1->*up)(sender, button);
    });
    ShowBitmap(0);
    show();

    // Must come after the fields are set and the button is shown: the new thread reads Key1 and
    // CompNum without a lock, and a chord counts only while the button is visible. Workers takes
    // ownership; the grid holds a plain pointer to the same thread.
    Workers.push_back(kind_.startKeyThread(LinkedSwitch(), this));
    (*kind_.threadGrid)[static_cast<std::size_t>(X)][static_cast<std::size_t>(Y)] =
        Workers.back().get();

    LogWrite(kind_.creationWord + IniSection + " : " + std::to_string(SWX) + "-" +
             std::to_string(SWY));
    LogWrite("");
    return true;
}

}  // namespace vokrin_u
