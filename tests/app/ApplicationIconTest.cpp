#include "ApplicationIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QImage Pixels(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_RGBA8888);
}

// The pictures the program carries must be the SVG as Qt draws it, at every size: the SVG is
// what the desktop shows for the program, and what an edit changes.
TEST(ApplicationIcon, IsTheDrawingAtEverySize) {
    const QIcon drawing(QStringLiteral(RELVANE_ICON_SVG));
    ASSERT_FALSE(drawing.pixmap(QSize(16, 16)).isNull())
        << "no SVG support to draw " RELVANE_ICON_SVG;
    const QIcon icon = ApplicationIcon();
    QList<QSize> sizes;
    for (const int size : ApplicationIconSizes) {
        sizes.append(QSize(size, size));
        const QImage expected = Pixels(drawing, size);
        if (Pixels(icon, size) == expected)
            continue;
        QDir().mkpath(QStringLiteral(RELVANE_ICON_OUTPUT));
        const QString name = QStringLiteral("network-socket-%1.rgba").arg(size);
        QFile fresh(QStringLiteral(RELVANE_ICON_OUTPUT "/") + name);
        ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
        fresh.write(reinterpret_cast<const char*>(expected.constBits()), expected.sizeInBytes());
        ADD_FAILURE() << name.toStdString() << " is not what the SVG gives; the right one is in "
                      << RELVANE_ICON_OUTPUT << ", to be copied into app/icons/";
    }
    EXPECT_EQ(icon.availableSizes(), sizes);
}

} // namespace
