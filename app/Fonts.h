#pragma once

#include <QStringList>

// The first of the preferred font families that is installed, alone; all of them when none
// is. Qt takes the first installed family of a list too, but each one missing before it
// makes Qt ask fontconfig for its substitutes whenever a font of that family is loaded, which
// at start-up costs more than building the whole window.
QStringList InstalledFamily(const QStringList& preferred);
