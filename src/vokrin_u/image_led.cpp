/*
 * Builds one LED of the panel and switches its picture. Init places the control, prepares its
 * dark, lit and not-live pictures, resolves the signal through LookUp and, unless the base file
 * lacks that signal, starts a polling thread, which reports back through SetLed and SetNotLive.
 * The pictures come first because starting the thread already shows a state.
 */
#include "vokrin_u/image_led.h"

#include <algorithm>

#include "ini/ini_file.h"
#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/led_thread.h"

namespace vokrin_u {
TImageLed::TImageLed(QWidget* parent) : platform::PictureControl(parent) {}

std::int64_t TImageLed::LookUp(const std::string& SignalName, std::string* name) {
    name->clear();
    const bool input = SignalName.starts_with('I');
    if (!input && !SignalName.starts_with('O')) {
        // Zero with an empty name means that no look-up was made, which Init tells apart from
        // NO_SIGNAL, the result for a missing entry.
        return 0;
    }
    const vokrin_ini::IniFile base(vokrin_mem_u::BaseFileName);
    // In 64 bits: the magnitude of the lowest 32-bit value does not fit 32.
    std::int64_t number = base.ReadInteger(input ? names::BINARY_INPUTS : names::BINARY_OUTPUTS,
                                           SignalName, names::NO_SIGNAL);
    // The sign is dropped, so an entry of -7 names the same signal as 7.
    if (number < 0) {
        number = -number;
    }
    *name = input ? names::BinaryInputName(number) : names::BinaryOutputName(number);
    return number;
}

void TImageLed::Init(std::int32_t I, std::int32_t X, std::int32_t Y, TLedColor Clr,
                     const std::string& SignalName, std::int32_t Neg) {
    setGeometry(SaturatedPixel(X), SaturatedPixel(Y), LEDSIZE, LEDSIZE);
    BitmapOff = LED_Bmp[static_cast<std::size_t>(Clr)][0];
    BitmapOn = LED_Bmp[static_cast<std::size_t>(Clr)][1];
    BitmapNotLive = NotLivePicture(BitmapOff);
    // The corners of the LED pictures are of the colour that lets the plant picture through,
    // the one at the bottom-left pixel.
    if (!BitmapOff.isNull()) {
        // A null image has height 0, so without the check above this would ask for row -1.
        SetTransparentColor(BitmapOff.pixelColor(0, BitmapOff.height() - 1));
    }
    SetPicture(BitmapOff);
    show();
    Negation = Neg != 0;

    std::string identName;
    const std::int64_t NumIO = LookUp(SignalName, &identName);
    std::string padded = SignalName;
    // Pads short names to 32 characters so that the log columns line up; longer names are kept
    // whole.
    if (padded.size() < 32) {
        padded.append(32 - padded.size(), ' ');
    }
    const std::string head = " LED" + std::to_string(I) + "   " + padded + "  ";
    const std::string section = "LED" + std::to_string(I);
    if (NumIO == names::NO_SIGNAL) {
        vokrin_mem_u::LogWrite(head + "not found");
        vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, section, "Signal",
                             "LED created, but its signal " + SignalName +
                                 " is missing from the base file <" + vokrin_mem_u::BaseFileName +
                                 ">: it never lights");
        // Leaves before Index is set and a thread is started, so the dark picture shown above
        // stays.
        return;
    }
    if (identName.empty()) {
        vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, section, "Signal",
                             "LED created, but its signal <" + SignalName +
                                 "> is no input (I...) or output (O...): it never lights");
    } else {
        vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, section, "Signal",
                             "LED created: " + SignalName + " is " + identName,
                             vokrin_mem_u::Finding::Severity::Fine);
    }
    vokrin_mem_u::LogWrite(head + identName);
    // Must precede Start, which reads the signal through Index at once.
    Index = platform::IORShGetIdentVarName(identName.c_str());
    Workers.push_back(TThreadTestLed::Start(this));
    // A plain pointer to the thread that Workers owns.
    TestLed[static_cast<std::size_t>(I)] = Workers.back().get();
}

void TImageLed::SetLed(bool S) {
    if (Negation) {
        S = !S;
    }
    SetPicture(S ? BitmapOn : BitmapOff);
}

void TImageLed::SetNotLive() {
    SetPicture(BitmapNotLive);
}

QImage TImageLed::NotLivePicture(const QImage& dark) {
    // A lamp pixel is one of clear colour; the ring is black and the corners grey, so neither
    // is touched.
    constexpr int kColourfulness = 40;
    const QColor grey(0xD0, 0xD0, 0xD0);
    // Works on a converted copy with direct colours, so pixels can be set one by one and the
    // caller's picture stays unchanged.
    QImage picture = dark.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int spread = std::max({c.red(), c.green(), c.blue()}) -
                               std::min({c.red(), c.green(), c.blue()});
            // The spread between the strongest and weakest channel measures colour: (128, 0, 0)
            // gives 128 and turns grey, while (192, 192, 192) gives 0 and stays.
            if (spread > kColourfulness) {
                picture.setPixelColor(x, y, grey);
            }
        }
    }
    return picture;
}

}  // namespace vokrin_u
