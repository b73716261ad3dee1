/*
 * Holds the panel's button and LED pictures as globals and ties each one to its resource name in a
 * single table, Entries. Listing, loading and releasing all walk that table, so a picture added
 * there is covered by all three. Loading has to come before anything copies a picture.
 */
#include "vokrin_u/bitmap_catalogue.h"

#include <utility>

#include "platform/gui/resource_bitmap.h"
#include "vokrin_u/construction_error.h"

namespace vokrin_u {

// Element 0 stays a null image, since the resources count from 1.
std::array<QImage, 13> SwitchBmp;
std::array<QImage, 3> SiloOpenSwitchBmp;
std::array<QImage, 2> BinOpenButtonBmp;
std::array<QImage, 2> FlushButtonBmp;
std::array<QImage, 2> LiftUpButtonBmp;
std::array<QImage, 2> LiftDownButtonBmp;
std::array<QImage, 2> StartButtonBmp;
std::array<QImage, 2> StopButtonBmp;
std::array<QImage, 2> OpenButtonBmp;
std::array<QImage, 2> CloseButtonBmp;
std::array<std::array<QImage, 2>, 3> LED_Bmp;

namespace {

// Every catalogue entry with its resource name, in load order.
std::vector<std::pair<QString, QImage*>> Entries() {
    std::vector<std::pair<QString, QImage*>> entries;
    // The resource name is the prefix with the index in decimal: "PREPIN" and 7 give "PREPIN7".
    auto add = [&entries](const QString& prefix, int index, QImage* target) {
        entries.emplace_back(prefix + QString::number(index), target);
    };
    for (int i = 1; i <= 12; ++i) {
        add("PREPIN", i, &SwitchBmp[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i <= 2; ++i) {
        add("SILOOPENSWITCH", i, &SiloOpenSwitchBmp[static_cast<std::size_t>(i)]);
    }
    // "OPENBUTTON" fills BinOpenButtonBmp, while "OPEN" fills OpenButtonBmp.
    const std::pair<const char*, std::array<QImage, 2>*> pairs[] = {
        {"OPENBUTTON", &BinOpenButtonBmp}, {"START", &StartButtonBmp}, {"STOP", &StopButtonBmp},
        {"OPEN", &OpenButtonBmp},          {"CLOSE", &CloseButtonBmp}, {"FLUSH", &FlushButtonBmp},
    };
    for (const auto& [prefix, set] : pairs) {
        add(prefix, 0, &(*set)[0]);
        add(prefix, 1, &(*set)[1]);
    }
    // Goes state by state: LEDRED0, LEDGREEN0, LEDYELLOW0, then the three with 1. The first index
    // of LED_Bmp has to agree with the values of TLedColor.
    for (std::size_t s = 0; s < 2; ++s) {
        add("LEDRED", static_cast<int>(s), &LED_Bmp[0][s]);
        add("LEDGREEN", static_cast<int>(s), &LED_Bmp[1][s]);
        add("LEDYELLOW", static_cast<int>(s), &LED_Bmp[2][s]);
    }
    for (std::size_t s = 0; s < 2; ++s) {
        add("LIFTUP", static_cast<int>(s), &LiftUpButtonBmp[s]);
        add("LIFTDOWN", static_cast<int>(s), &LiftDownButtonBmp[s]);
    }
    return entries;
}

}  // namespace

std::vector<QString> CatalogueResourceNames() {
    std::vector<QString> names;
    for (const auto& entry : Entries()) {
        names.push_back(entry.first);
    }
    return names;
}

void LoadBitmapCatalogue() {
    for (const auto& [name, target] : Entries()) {
        QString error;
        *target = platform::LoadResourceBitmap(name, &error);
        // A null image is the sign of failure; the throw leaves the entries after it unloaded.
        if (target->isNull()) {
            throw ConstructionError(error.toStdString());
        }
    }
}

void ReleaseBitmapCatalogue() {
    // Assigning an empty image gives up only the catalogue's share of the pixels; QImage copies
    // held elsewhere keep theirs.
    for (const auto& entry : Entries()) {
        *entry.second = QImage();
    }
}

}  // namespace vokrin_u
