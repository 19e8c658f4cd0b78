#include "Fonts.h"

#include <QFontDatabase>

QStringList InstalledFamily(const QStringList& preferred) {
    // The font database is read once per run anyway, for the first font any widget uses.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : preferred)
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    return preferred;
}
