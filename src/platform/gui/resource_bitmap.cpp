/*
 * Reads the whole resource and decodes it strictly as BMP; `error` must point to a string, which
 * is written on failure and left untouched on success.
 */
#include "platform/gui/resource_bitmap.h"

#include <QFile>

namespace platform {

QImage LoadResourceBitmap(const QString& name, QString* error) {
    QFile file(QStringLiteral(":/bitmaps/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("bitmap resource %1 not found").arg(name);
        return {};
    }
    QImage image = QImage::fromData(file.readAll(), "BMP");
    if (image.isNull()) {
        *error = QStringLiteral("bitmap resource %1 is not a readable bitmap").arg(name);
    }
    return image;
}

}  // namespace platform
