#pragma once

#include <QStringView>

#include <optional>

// A whole number in plain decimal digits within minimum to maximum: no sign, no blanks, no
// hexadecimal, so that a typo never turns into another number. At most nine digits.
std::optional<int> PlainDecimalInRange(QStringView text, int minimum, int maximum);
