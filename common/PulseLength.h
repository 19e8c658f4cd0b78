#pragma once

#include "PulseUnit.h"

#include <QString>
#include <QStringView>

#include <optional>

// One byte on the wire; a longer pulse would be cut silently.
constexpr int MaximumPulseLength = 255;

struct PulseLength {
    int Length = 0;
    TVM201PulseUnit Unit = TVM201PulseUnit::puSeconds;

    friend bool operator==(const PulseLength&, const PulseLength&) = default;
};

// The one grammar of a pulse length, on the command line and in a message alike: 1 to 255 in
// plain decimal digits, then nothing (seconds) or the unit s, m or h in either case.
std::optional<PulseLength> ParsePulseLength(QStringView text);

// "10s", "5m", "1h": the form ParsePulseLength reads.
QString PulseLengthText(const PulseLength& pulse);
