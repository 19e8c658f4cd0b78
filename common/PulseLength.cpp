/*
 * Converts a pulse length between text and a number with its unit, leaving the digits to
 * PlainDecimalInRange once the unit letter is off.
 */
#include "PulseLength.h"

#include "PlainNumber.h"

std::optional<PulseLength> ParsePulseLength(QStringView text) {
    PulseLength pulse;
    QStringView digits = text;
    if (!text.isEmpty()) {
        const char16_t unit = text.back().toLower().unicode();
        if (unit == u's' || unit == u'm' || unit == u'h') {
            pulse.Unit = unit == u's'   ? TVM201PulseUnit::puSeconds
                         : unit == u'm' ? TVM201PulseUnit::puMinutes
                                        : TVM201PulseUnit::puHours;
            // "5M" leaves "5"; a lone "s" leaves nothing, which PlainDecimalInRange refuses.
            digits.chop(1);
        }
    }
    const std::optional<int> length = PlainDecimalInRange(digits, 1, MaximumPulseLength);
    if (!length)
        return std::nullopt;
    pulse.Length = *length;
    return pulse;
}

QString PulseLengthText(const PulseLength& pulse) {
    // Seconds are the fallback and get their letter too, so "10" parses and comes back as "10s".
    const char unit = pulse.Unit == TVM201PulseUnit::puMinutes ? 'm'
                      : pulse.Unit == TVM201PulseUnit::puHours ? 'h'
                                                               : 's';
    return QString::number(pulse.Length) + QLatin1Char(unit);
}
