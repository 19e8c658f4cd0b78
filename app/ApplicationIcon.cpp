/*
 * Assembles the icon from raw pixel resources, one pixmap for each usable size.
 */
#include "ApplicationIcon.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : ApplicationIconSizes) {
        const QResource picture(QStringLiteral(":/icons/network-socket-%1.rgba").arg(size));
        // Stored without compression, so these are the bytes in the program itself.
        const QByteArray pixels = picture.uncompressedData();
        // Size 16 needs 16 * 16 * 4 = 1024 bytes; a missing or cut picture is skipped, as QImage
        // would read past its end.
        if (pixels.size() != qsizetype{size} * size * 4)
            continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size,
                           QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
