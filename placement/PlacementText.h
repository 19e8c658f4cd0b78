#pragma once

#include "WindowPlacementRecord.h"

#include <QString>

#include <cstdint>

// The placement as one line of text: ten signed decimal integers, each followed by one space,
// in the order flags, showCmd, ptMinPosition x y, ptMaxPosition x y, rcNormalPosition left top
// right bottom. Qt Core only, so the reader can be fuzzed on its own.

// What is read when nothing is stored: normal show state, normal rectangle (26, 26)-(1086, 626).
inline const QString DefaultPlacementText = QStringLiteral("0 1 -1 -1 -1 -1 26 26 1086 626");

// Takes the integer before the first space off the front of text and returns it; text keeps at
// most the 255 characters after that space. Without a space: the default, text unchanged.
// An empty token or one that is no integer throws EConvertError
// "'<token>' is not a valid integer value", after text has been shortened.
int32_t NextInt(QString& text, int32_t defaultValue);

// text followed by the decimal value and one space.
QString AppendInt(const QString& text, int32_t value);

// The ten fields of a stored text (a space is appended first, so a complete text needs no
// final space); missing fields are 0, showCmd 1. Throws as NextInt does.
TWindowPlacement PlacementFromText(const QString& storedText);

QString PlacementToText(const TWindowPlacement& placement);
