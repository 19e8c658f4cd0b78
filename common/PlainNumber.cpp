/*
 * Turns decimal text into an int by hand, checking length and digits before the range.
 */
#include "PlainNumber.h"

namespace {

// Nine digits cannot overflow an int.
constexpr qsizetype MaximumDigits = 9;

} // namespace

std::optional<int> PlainDecimalInRange(QStringView text, int minimum, int maximum) {
    // Leading zeros count towards the length: "0000000080" has ten digits and is refused.
    if (text.isEmpty() || text.size() > MaximumDigits)
        return std::nullopt;
    int value = 0;
    for (QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (character.unicode() - '0');
    }
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}
