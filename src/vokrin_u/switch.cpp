#include "vokrin_u/switch.h"

#include <algorithm>

#include "ini/ini_file.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/init_reasons.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;

// Bins read per component. A bin number travels in one byte of the command write, so no plant
// has more; a larger "Bins" would only make the scan run for ever.
constexpr std::int32_t kMaxBins = 255;

constexpr int kLabelSize = 10;

// A label of the switch: at least 10 × 10 pixels, growing with its text.
void SetLabelText(platform::TextLabel* label, std::int32_t value) {
    label->setText(QString::number(value));
    label->resize(std::max(kLabelSize, label->sizeHint().width()),
                  std::max(kLabelSize, label->sizeHint().height()));
}

platform::TextLabel* MakeLabel(QWidget* parent, int left, int top, const QString& hint) {
    auto* label = new platform::TextLabel(parent);  // owned by the main form
    label->setGeometry(left, top, kLabelSize, kLabelSize);
    label->SetHint(hint);
    SetLabelText(label, 1);
    label->show();
    return label;
}

}  // namespace

TSpeedButtonSwitch::TSpeedButtonSwitch() : platform::SpeedButton(nullptr) {}

std::size_t TSpeedButtonSwitch::ClampedPosition() const {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(Tag(), 1, kMaxPositions));
}

bool TSpeedButtonSwitch::Init(std::int32_t X, std::int32_t Y, const vokrin_ini::IniFile& layout,
                              const vokrin_ini::IniFile& language, TInitReasons& reasons) {
    SWX = X;
    SWY = Y;
    R = 0;
    IniSection = CellSection(X, Y);

    const std::string componentName = layout.ReadString(IniSection, "Component", "");
    CompNum = ComponentNumber(layout, componentName);
    if (CompNum < 1 || CompNum >= ComponetSwitch.size()) {
        // ComponetSwitch and ShortComp know components 1 to 4 only.
        reasons.Error("Component", "", "ComponentNum out of range" + std::to_string(CompNum));
        return false;
    }
    // Registered now, as the buttons expect; a switch that fails below gives the entry back to
    // the switch that held it before, so that nothing ever reaches a discarded one.
    TSpeedButtonSwitch* const previous = ComponetSwitch[CompNum];
    ComponetSwitch[CompNum] = this;

    ReadPlantDescription(componentName, reasons);

    if (R < 1 || R > kMaxPole) {
        reasons.Error("Component", "", "Pole out of range" + std::to_string(R));
        ComponetSwitch[CompNum] = previous;
        return false;
    }
    LogWrite("Pole " + std::to_string(R));
    if (previous != nullptr) {
        // The buttons of the component find this switch; the earlier one stays on the panel and
        // turns, but no command ever reads it.
        reasons.Warning("Component", "a second switch of component " + std::to_string(CompNum) +
                                         " (" + vokrin_mem_u::ShownName(componentName) +
                                         "); the one in [" + previous->IniSection +
                                         "] stays on the panel but steers nothing");
    }

    setParent(Form1);
    const int left = CellPixel(X, layout.ReadInteger(IniSection, "OffsetX", 0));
    const int top = CellPixel(Y, layout.ReadInteger(IniSection, "OffsetY", 0));
    setGeometry(left, top, WIDTHGLYPH, WIDTHGLYPH);
    SetFlat(true);
    SetTag(1);
    SetHint(LanguageText(language, SILOSELECT));
    OnMouseDown([](platform::SpeedButton* sender, platform::MouseButton button) {
        Form1->SwitchMouseDown(sender, button);
    });
    SetGlyph(SwitchBmp[static_cast<std::size_t>(NumSwitch())]);
    show();

    // The bin label shows "1" until the first step, whatever bin position 1 feeds.
    L = MakeLabel(Form1, SaturatedPixel(std::int64_t{left} + 4),
                  SaturatedPixel(std::int64_t{top} + 3), LanguageText(language, SILONUMBER));
    LB = MakeLabel(Form1, SaturatedPixel(std::int64_t{left} + 37),
                   SaturatedPixel(std::int64_t{top} + 35), LanguageText(language, BINNUMBER));
    LB->SetTextColor(QColor(0, 0, 255));

    LogWrite("Create ButtonSwitch " + IniSection + " : " + std::to_string(R));
    LogWrite("");
    return true;
}

void TSpeedButtonSwitch::ReadPlantDescription(const std::string& componentName,
                                              TInitReasons& reasons) {
    const vokrin_ini::IniFile base(vokrin_mem_u::BaseFileName);
    const std::int32_t NBin = base.ReadInteger(componentName, names::BINS_KEY, 0);
    if (NBin > kMaxBins) {
        reasons.LoggedWarning("Component", componentName + " Bins " + std::to_string(NBin) +
                                               " out of range, reading bins 1 to " +
                                               std::to_string(kMaxBins));
    }
    const std::int32_t bins = std::min(NBin, kMaxBins);
    for (std::int32_t B = 1; B <= bins; ++B) {
        const std::string binSection = names::BinSection(componentName, B);
        const std::int32_t NSilo = base.ReadInteger(binSection, names::SILOS_KEY, 0);
        R = std::max(R, NSilo);
        // Silos above 20 are not recorded: such a switch fails the 1-to-12 check.
        const std::int32_t silos = std::min<std::int32_t>(NSilo, kMaxPositions);
        for (std::int32_t S = 1; S <= silos; ++S) {
            const std::string output = names::SiloOutputKey(ShortComp[CompNum], S, B);
            if (base.ReadInteger(names::BINARY_OUTPUTS, output, names::NO_SIGNAL) ==
                names::NO_SIGNAL) {
                continue;
            }
            const auto s = static_cast<std::size_t>(S);
            SelectBin[s] = B;
            SelectScale[s] = base.ReadInteger(binSection, names::SCALE_KEY, 0);
            LogWrite("---" + componentName + " silo:" + std::to_string(S) + " bin:" +
                     std::to_string(SelectBin[s]) + " scale:" + std::to_string(SelectScale[s]));
        }
    }
    // A position whose silo feeds no bin opens nothing: its command carries bin 0. (The log
    // does not say it; the finding goes to a check, if one runs.)
    const std::int32_t positions = std::clamp(R, 0, kMaxPole);
    for (std::int32_t S = 1; S <= positions; ++S) {
        if (SelectBin[static_cast<std::size_t>(S)] == 0) {
            vokrin_mem_u::Report(vokrin_mem_u::BaseFileName, names::BINARY_OUTPUTS,
                                 names::SiloOutputKey(ShortComp[CompNum], S,
                                                      bins > 1 ? "1.." + std::to_string(bins)
                                                               : std::to_string(bins)),
                                 "missing: position " + std::to_string(S) + " of the " +
                                     vokrin_mem_u::ShownName(componentName) + " switch in [" +
                                     IniSection + "] feeds no bin");
        }
    }
}

void TSpeedButtonSwitch::ShowPosition(std::int32_t p) {
    p = std::clamp(p, 1, std::clamp(R, 1, kMaxPole));
    SetTag(p);
    SetGlyph(SwitchBmp[static_cast<std::size_t>(p)]);
    SetLabelText(L, p);
    SetLabelText(LB, NumSwitchBin());
}

}  // namespace vokrin_u
