/*
 * Estimates where a timed motor run leaves a cover and, the other way round, how long a run must
 * be to reach a target. Both directions go through TurnMs, because the slats use up the first part
 * of a run before the position changes. The pulse functions then turn such a length into whole
 * units that the card can count, rounding up. Nothing is stored here: callers pass the start
 * estimate in and keep the result.
 */
#include "CoverTravel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Open = 100.0;
constexpr double Closed = 0.0;
constexpr int64_t MinimumMarginMs = 2000;

// The percentage of the whole covered in partMs: 5000 of 20000 ms is 25. A whole of zero counts as
// fully covered, which also avoids dividing by zero.
double Fraction(int64_t partMs, int64_t wholeMs) {
    return wholeMs <= 0 ? Open : Open * static_cast<double>(partMs) / static_cast<double>(wholeMs);
}

// The inverse of Fraction: 25 percent of 20000 ms is 5000 ms. The sign is dropped, so the caller
// has to keep the direction.
int64_t TimeFor(double distance, int64_t wholeMs) {
    return std::llround(std::abs(distance) * static_cast<double>(wholeMs) / Open);
}

// How long the slats take to reach the run's end of their turn; nothing when their angle is
// not known.
std::optional<int64_t> TurnMs(const CoverEstimate& start, bool opening, const CoverTiming& timing) {
    // Without tilt the turn takes 0 ms rather than being unknown; otherwise no position of such a
    // cover could be worked out.
    if (timing.TiltMs <= 0)
        return 0;
    if (!start.Tilt)
        return std::nullopt;
    return TimeFor((opening ? Open : Closed) - *start.Tilt, timing.TiltMs);
}

} // namespace

CoverEstimate EstimateAfterRun(const CoverEstimate& start, bool opening, int64_t ranMs,
                               const CoverTiming& timing) {
    const double end = opening ? Open : Closed;
    CoverEstimate after;
    const std::optional<int64_t> turn = TurnMs(start, opening, timing);
    if (timing.TiltMs > 0) {
        // A run of the whole turning time brings the slats to the end even from an unknown angle;
        // a known angle may need less.
        if (ranMs >= timing.TiltMs || (turn && ranMs >= *turn))
            after.Tilt = end;
        else if (start.Tilt)
            after.Tilt = std::clamp(
                *start.Tilt + (opening ? 1 : -1) * Fraction(ranMs, timing.TiltMs), Closed, Open);
    }
    if (ranMs >= timing.FullRunMs(opening)) {
        after.Position = end;
    } else if (start.Position && turn) {
        // Only the time left after the turn moves the cover. Opening from position 50 and tilt 40,
        // with TiltMs 1500 and OpenMs 30000, a run of 6900 ms spends 900 on the slats and 6000 on
        // travel: 50 + 20 = 70.
        const int64_t movedMs = std::max<int64_t>(0, ranMs - *turn);
        after.Position = std::clamp(
            *start.Position + (opening ? 1 : -1) * Fraction(movedMs, timing.TravelMs(opening)),
            Closed, Open);
    }
    return after;
}

std::optional<PlannedRun> RunTo(const CoverEstimate& start, int target, const CoverTiming& timing) {
    if (!start.Position)
        return std::nullopt;
    const bool opening = target > *start.Position;
    const std::optional<int64_t> turn = TurnMs(start, opening, timing);
    if (!turn)
        return std::nullopt;
    return PlannedRun{opening, *turn + TimeFor(target - *start.Position, timing.TravelMs(opening))};
}

std::optional<PlannedRun> TiltRunTo(const CoverEstimate& start, int target,
                                    const CoverTiming& timing) {
    if (timing.TiltMs <= 0 || !start.Tilt)
        return std::nullopt;
    return PlannedRun{target > *start.Tilt, TimeFor(target - *start.Tilt, timing.TiltMs)};
}

PulseLength CoverRunPulse(int64_t fullRunMs) {
    // The tenth is rounded up: 15000 ms gets the minimum margin and makes 17 s; 30500 ms gets
    // 3050, and the sum of 33550 becomes 34 s.
    const int64_t runMs = fullRunMs + std::max(MinimumMarginMs, (fullRunMs + 9) / 10);
    const int64_t seconds = (runMs + 999) / 1000;
    if (seconds <= MaximumPulseLength)
        return {static_cast<int>(seconds), TVM201PulseUnit::puSeconds};
    return {static_cast<int>((seconds + 59) / 60), TVM201PulseUnit::puMinutes};
}

PulseLength PartRunPulse(int64_t runMs) {
    // Even a run of 0 ms gets a pulse of one second.
    const int64_t seconds = std::max<int64_t>(1, (runMs + 999) / 1000);
    if (seconds <= MaximumPulseLength)
        return {static_cast<int>(seconds), TVM201PulseUnit::puSeconds};
    return {static_cast<int>((seconds + 59) / 60), TVM201PulseUnit::puMinutes};
}

int64_t PulseMs(const PulseLength& pulse) {
    switch (pulse.Unit) {
    case TVM201PulseUnit::puSeconds:
        break;
    case TVM201PulseUnit::puMinutes:
        return pulse.Length * int64_t{60000};
    case TVM201PulseUnit::puHours:
        return pulse.Length * int64_t{3600000};
    }
    // Seconds arrive here through the break. The 64-bit factors make the products 64-bit too.
    return pulse.Length * int64_t{1000};
}

QByteArray RestingState(std::optional<double> position) {
    if (!position)
        return QByteArrayLiteral("None");
    // Rounded as in PositionText, so that state and number agree: 99.6 is "open" and published as
    // 100, 0.4 is "closed" and published as 0.
    if (std::lround(*position) >= Open)
        return QByteArrayLiteral("open");
    if (std::lround(*position) <= Closed)
        return QByteArrayLiteral("closed");
    return QByteArrayLiteral("stopped");
}

QByteArray PositionText(double position) {
    return QByteArray::number(std::lround(std::clamp(position, Closed, Open)));
}
