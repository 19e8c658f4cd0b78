#pragma once

#include <QString>

// The application's title: the main window's caption and the caption of its error boxes.
inline const QString ApplicationTitle = QStringLiteral("Relvane");
