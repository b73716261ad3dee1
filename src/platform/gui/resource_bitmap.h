#pragma once

// Bitmaps compiled into the program as resources (the Qt resource system, prefix /bitmaps),
// loaded by name.

#include <QImage>
#include <QString>

namespace platform {

// Loads the bitmap resource `name`, for example "PREPIN1". Returns a null image with the reason
// in `*error` when there is no such resource or it is not a readable bitmap.
QImage LoadResourceBitmap(const QString& name, QString* error);

}  // namespace platform
