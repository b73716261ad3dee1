#pragma once

// An LED: an 8 x 8 lamp drawn over the plant picture at a pixel position, mirroring one binary
// input ("I..." names, "DI_nnn") or output ("O..." names, "DO_nnn") of the plant, lit when the
// signal is on, or the inverse when negated. Its thread (led_thread.h) polls the signal.
//
// Contract of Init, GUI thread, once, right after the construction created the LED into
// ImageLed[I]: places the LED on the main form showing the dark picture of its colour, looks
// the signal name up in the base file by its first character (case-sensitive: "I" inputs, "O"
// outputs, anything else no look-up), logs one line, and, unless the signal was not found,
// resolves its identifier and starts its thread into TestLed[I] (owned by Workers). An LED whose
// signal was not found stays dark for the whole run. Index and Negation are fixed before the
// thread starts.

#include <QImage>

#include <cstdint>
#include <string>

#include "platform/gui/picture_control.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {

class TImageLed final : public platform::PictureControl {
public:
    // `parent` is the main form, which owns the control.
    explicit TImageLed(QWidget* parent);

    // `I` the LED's number 1..50; `X`, `Y` its top-left pixel; `Neg` non-zero negates.
    void Init(std::int32_t I, std::int32_t X, std::int32_t Y, TLedColor Clr,
              const std::string& SignalName, std::int32_t Neg);

    // Shows the picture of state `S`: lit when `S` (inverted when negated). GUI thread only.
    void SetLed(bool S);
    // Shows that the signal's value is not live: the lamp grey, neither lit nor dark, whatever
    // its colour. GUI thread only.
    void SetNotLive();

    // The picture of a value that is not live, made from the dark picture of a colour: the
    // lamp's coloured pixels light grey, the ring and the corners kept.
    static QImage NotLivePicture(const QImage& dark);

    // The identifier name of signal `SignalName` after the base file's look-up, in `*name`
    // ("DI_007"; empty when no look-up is made), and its number: 255 when not found.
    static std::int64_t LookUp(const std::string& SignalName, std::string* name);

    QImage BitmapOff;
    QImage BitmapOn;
    QImage BitmapNotLive;
    bool Negation = false;
    std::int32_t Index = 0;
};

}  // namespace vokrin_u
