#include "vokrin_u/thread_measure.h"

#include <QFont>
#include <QFontMetricsF>

#include <chrono>
#include <optional>

#include "ini/ini_file.h"
#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/measure_format.h"
#include "vokrin_u/switch.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;

const QColor kGrey(128, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kNotLive(208, 208, 208);  // the grey of a value that is not live, as on the LEDs

// The value font: "Lucida Console" where the station has it, else a monospaced face that every
// Debian machine has, so that the digits keep their columns. 21 pixels is 16 points on the
// station's 96-dpi screens; given in pixels, the digits fit the 23-pixel label at any dpi.
QFont ValueFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(TThreadMeasure::kValuePixels);
    font.setBold(true);
    return font;
}

// `label`'s font at `pixelSize` pixels.
QFont AtSize(const QLabel& label, int pixelSize) {
    QFont font = label.font();
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

TThreadMeasure::TThreadMeasure(std::int32_t X, std::int32_t Y, const std::string& Component,
                               std::int32_t PrecDigits, std::int32_t NumCom,
                               const vokrin_ini::IniFile& language)
    : Compo(Component), MX(X), MY(Y), Digits(PrecDigits), NCom(NumCom) {
    if (PrecDigits < -1) {
        LogWrite("WARNING: Precision " + std::to_string(PrecDigits) + " of " + Component +
                 " below -1, showing no decimals");
    }
    const std::string shortName = NCom >= 0 && static_cast<std::size_t>(NCom) < ShortComp.size()
                                      ? ShortComp[static_cast<std::size_t>(NCom)]
                                      : std::string();
    {
        const vokrin_ini::IniFile base(vokrin_mem_u::BaseFileName);
        const vokrin_ini::IniFile settings(vokrin_mem_u::SettingsFileName);
        for (std::int32_t i = 1; i <= kSlots; ++i) {
            ReadSlot(i, base, settings, shortName);
        }
    }
    BuildPanel(language);
    for (std::int32_t i = 1; i <= kSlots; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (Number[slot] < 0) {
            continue;
        }
        const std::string name = names::AnalogInputName(Number[slot]);
        Ident[slot] = platform::IORShGetIdentVarName(name.c_str());
        LogWrite("SignalName: " + name + " Ident:" + std::to_string(Ident[slot]));
    }
}

void TThreadMeasure::ReadSlot(std::int32_t i, const vokrin_ini::IniFile& base,
                              const vokrin_ini::IniFile& settings, const std::string& shortName) {
    const auto slot = static_cast<std::size_t>(i);
    Name = names::ScaleKey(Compo, i);
    Number[slot] = base.ReadInteger(names::ANALOG_INPUTS, Name, -1);
    if (!Usable(i)) {
        if (Number[slot] != -1) {
            vokrin_mem_u::Report(vokrin_mem_u::BaseFileName, names::ANALOG_INPUTS, Name,
                                 "analog input " + std::to_string(Number[slot]) + " is not 0 to " +
                                     std::to_string(kMaxAnalogInput) + ": the scale is not shown");
        }
        return;
    }
    const std::string n = std::to_string(Number[slot]);
    LogWrite("AnalogInput_Signal: " + Name + "  num:" + n);
    const std::string coefficient =
        settings.ReadString("AnalogInput_Coefficients", "Coefficient" + n, "");
    OffsetA[slot] = settings.ReadInteger("AnalogInput_Offsets", "Offset" + n, 0);
    if (const auto parsed = ParseDecimal(coefficient)) {
        Coeff[slot] = *parsed;
        LogWrite("AnalogInput_Signal_Coefficient: " + Name + " = " + GeneralText(*parsed));
    } else {
        Coeff[slot] = 0;
        LogWrite("AnalogInput_Signal_Coefficient: " + Name + " is incorrect <" + coefficient + ">");
        vokrin_mem_u::Report(vokrin_mem_u::SettingsFileName, "AnalogInput_Coefficients",
                             "Coefficient" + n,
                             "incorrect <" + coefficient + ">: " + Name + " shows 0");
    }
    LogWrite("AnalogInput_Signal_Offset: " + Name + " = " + std::to_string(OffsetA[slot]));

    I_Range[slot] = base.ReadInteger(names::BINARY_INPUTS, names::LargeRangeKey(i, shortName),
                                     names::NO_SIGNAL);
    if (I_Range[slot] == names::NO_SIGNAL) {
        FineRange[slot] = 1.0;
        IdentRange[slot] = -1;
        return;
    }
    {
        const vokrin_ini::IniFile parameters(vokrin_mem_u::ParamFileName);
        LargeRangeStr = parameters.ReadString(Name, "Range", "");
        FineRangeStr = parameters.ReadString(Name, "Range_Fine", "");
    }
    LargeRange[slot] = ParseDecimal(LargeRangeStr).value_or(0);
    const double fine = ParseDecimal(FineRangeStr).value_or(0);
    if (fine != 0) {
        FineRange[slot] = LargeRange[slot] / fine;
        if (FineRange[slot] == 0) {
            // Every fine-range display then divides by zero: it logs its error and shows the
            // value unscaled, as with a Range_Fine of zero below, and is as much a fault.
            vokrin_mem_u::Report(
                vokrin_mem_u::ParamFileName, Name, "Range",
                "zero, missing or not a number: " + Name + " cannot show its fine range");
        }
    } else {
        FineRange[slot] = 0;
        LogWrite("WARNING: FineRange " + Compo + " " + std::to_string(i) + " zero!");
        vokrin_mem_u::Report(
            vokrin_mem_u::ParamFileName, Name, "Range_Fine",
            "zero, missing or not a number: " + Name + " cannot show its fine range");
    }
    const std::string rangeName = names::BinaryInputName(I_Range[slot]);
    IdentRange[slot] = platform::IORShGetIdentVarName(rangeName.c_str());
    LogWrite("LargeRange: " + rangeName + " Ident:" + std::to_string(IdentRange[slot]));
}

void TThreadMeasure::BuildPanel(const vokrin_ini::IniFile& language) {
    Panel = new platform::BevelPanel(Form1);  // owned by the main form
    Panel->setGeometry(SaturatedPixel(MX), SaturatedPixel(MY), kPanelWidth, kPanelHeight);
    Panel->SetColor(kGrey);
    Panel->SetBevels(platform::Bevel::Raised, platform::Bevel::Lowered);
    Panel->SetSingleBorder(true);
    Panel->SetHint(LanguageText(language, Compo.c_str()));

    ScaleNum = new platform::TextLabel(Panel);  // owned by the panel
    ScaleNum->move(4, 33);
    ScaleNum->SetBackgroundColor(kGrey);
    ScaleNum->SetTextColor(kYellow);

    Measure = new platform::TextLabel(Panel);  // owned by the panel
    Measure->setGeometry(4, 4, kPanelWidth - 12, kPanelHeight / 2 - 4);
    Measure->SetBackgroundColor(Qt::black);
    Measure->setFont(ValueFont());
    Measure->SetTextColor(kRed);
    Measure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Measure->setText(QStringLiteral("-0.000"));
    Panel->show();
}

bool TThreadMeasure::Usable(std::int32_t i) const {
    return i >= 1 && i <= kSlots && Number[static_cast<std::size_t>(i)] >= 0 &&
           Number[static_cast<std::size_t>(i)] <= kMaxAnalogInput;
}

void TThreadMeasure::Execute() {
    // Entry NCom of ComponetSwitch; only components 1 to 4 can have a switch.
    const TSpeedButtonSwitch* selector =
        NCom >= 0 && static_cast<std::size_t>(NCom) < ComponetSwitch.size()
            ? ComponetSwitch[static_cast<std::size_t>(NCom)]
            : nullptr;
    // What the last display showed: a display is a function of these alone, so an unchanged
    // one is not handed over again (each hand-over wakes the GUI thread).
    struct Shown {
        std::int32_t scale;
        std::int16_t raw;
        std::uint8_t range;
        bool live;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown;
    while (!Terminated()) {
        if (selector != nullptr) {
            Scale = selector->NumSwitchScale();
            if (Usable(Scale)) {
                const auto slot = static_cast<std::size_t>(Scale);
                bool live = true;
                if (IdentRange[slot] > -1) {
                    live = platform::ReadIsLive(
                        platform::IORShReadVar(IdentRange[slot], &RangeInput[slot]));
                }
                live = platform::ReadIsLive(platform::IORShReadVar(Ident[slot], &Converter[slot])) &&
                       live;
                Live = live;
                const Shown now{Scale, Converter[slot], RangeInput[slot], live};
                // A fine-range display without a fine range logs its error each time it is
                // shown: it is shown at every cycle, so the error stays in the log while it lasts.
                const bool logs = live && IdentRange[slot] > -1 && RangeInput[slot] == 0 &&
                                  FineRange[slot] == 0;
                if ((shown != now || logs) && Synchronize([this] { Displ(); })) {
                    shown = now;
                }
            }
        }
        Sleep(std::chrono::milliseconds(kCycleMs));
    }
    LogWrite("Measure " + Compo + " Terminated");
    StatKonec.store(true, std::memory_order_release);
}

void TThreadMeasure::Displ() {
    const auto slot = static_cast<std::size_t>(Scale);
    ScaleNum->setText(Panel->toolTip() + QStringLiteral(" - ") + QString::number(Scale));
    ScaleNum->adjustSize();
    if (!Live) {
        Measure->SetTextColor(kNotLive);
        Measure->setFont(AtSize(*Measure, kValuePixels));
        Measure->setText(QString::fromLatin1(kNotLiveText));
        return;
    }
    // In 64 bits: any 32-bit offset subtracted from any 16-bit value fits.
    double value = static_cast<double>(static_cast<std::int64_t>(Converter[slot]) -
                                       static_cast<std::int64_t>(OffsetA[slot])) *
                   Coeff[slot];
    if (RangeInput[slot] == 0 && IdentRange[slot] > -1) {
        if (FineRange[slot] != 0) {
            value /= FineRange[slot];
        } else {
            LogWrite("ERROR: caught possible division by zero - this should not happen!");
        }
        Measure->SetTextColor(kGreen);
    } else {
        Measure->SetTextColor(kRed);
    }
    // A text wider than the label would lose its leading digits and its sign (the label is
    // right-aligned): it is shown smaller, or as the overflow mark.
    const FittedValue shown = FitValue(
        FixedText(value, Digits), Measure->contentsRect().width(),
        [this](const std::string& text, int pixelSize) {
            return QFontMetricsF(AtSize(*Measure, pixelSize))
                .horizontalAdvance(QString::fromStdString(text));
        },
        kValuePixels, kSmallestValuePixels);
    if (Measure->font().pixelSize() != shown.pixelSize) {
        Measure->setFont(AtSize(*Measure, shown.pixelSize));
    }
    Measure->setText(QString::fromStdString(shown.text));
}

}  // namespace vokrin_u
