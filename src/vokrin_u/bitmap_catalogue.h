#pragma once

// The bitmap catalogue: the button and LED pictures, loaded once from the program's bitmap
// resources by the construction and only read afterwards. A control shows its own copy, so a
// catalogue picture never changes. QImage is safe to copy from any thread.

#include <QImage>
#include <QString>

#include <array>
#include <vector>

namespace vokrin_u {

extern std::array<QImage, 13> SwitchBmp;         // [1..12], resources PREPIN1..PREPIN12
extern std::array<QImage, 3> SiloOpenSwitchBmp;  // [0..2], SILOOPENSWITCH0..2
extern std::array<QImage, 2> BinOpenButtonBmp;   // OPENBUTTON0, 1
extern std::array<QImage, 2> FlushButtonBmp;     // FLUSH0, 1
extern std::array<QImage, 2> LiftUpButtonBmp;    // LIFTUP0, 1
extern std::array<QImage, 2> LiftDownButtonBmp;  // LIFTDOWN0, 1
extern std::array<QImage, 2> StartButtonBmp;     // START0, 1
extern std::array<QImage, 2> StopButtonBmp;      // STOP0, 1
extern std::array<QImage, 2> OpenButtonBmp;      // OPEN0, 1
extern std::array<QImage, 2> CloseButtonBmp;     // CLOSE0, 1
// [colour][state]: colour a TLedColor (red, green, yellow), state 0 dark, 1 lit.
extern std::array<std::array<QImage, 2>, 3> LED_Bmp;

// The resource names in the order the catalogue loads them.
std::vector<QString> CatalogueResourceNames();

// Loads every picture in order. Throws ConstructionError naming the first resource that is
// missing or unreadable; the pictures before it stay loaded.
void LoadBitmapCatalogue();

// Drops every picture. Call only once no control or thread can show one any more.
void ReleaseBitmapCatalogue();

}  // namespace vokrin_u
