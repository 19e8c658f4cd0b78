#pragma once

#include <QString>

class QPalette;
class QRect;
class QStyleOptionButton;

// Drawing state bits of a check box: checked, drawn with a one-colour border, greyed.
constexpr unsigned CheckBoxChecked = 0x0400;
constexpr unsigned CheckBoxMono = 0x8000;
constexpr unsigned CheckBoxInactive = 0x0100;

// The look of a check cell's text: "." a checked box, the empty text an empty box (both with a
// one-colour border), any other text a greyed box.
unsigned CheckBoxState(const QString& text);

// The text without blanks and control characters (codes up to 32) at either end.
QString TrimBlanksAndControls(const QString& text);

// The style's check-box indicator for a drawing state: a square as large as fits, centred in
// box. Qt's styles have no separate flat and raised check boxes, so the one-colour-bordered
// boxes are drawn enabled and the greyed one disabled.
QStyleOptionButton CheckBoxStyleOption(unsigned state, const QRect& box, const QPalette& palette);
