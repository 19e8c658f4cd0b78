#include "CoverTravel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Open = 100.0;
constexpr double Closed = 0.0;
constexpr int MinimumMarginSeconds = 2;

} // namespace

std::optional<double> PositionAfterRun(std::optional<double> start, bool opening, int64_t elapsedMs,
                                       int64_t travelMs) {
    if (elapsedMs >= travelMs)
        return opening ? Open : Closed;
    if (!start)
        return std::nullopt;
    const double moved = Open * static_cast<double>(elapsedMs) / static_cast<double>(travelMs);
    return std::clamp(*start + (opening ? moved : -moved), Closed, Open);
}

std::optional<int64_t> RunTimeTo(std::optional<double> start, int target, int64_t travelMs) {
    if (!start || target <= Closed || target >= Open)
        return std::nullopt;
    return std::llround(std::abs(target - *start) * static_cast<double>(travelMs) / Open);
}

PulseLength CoverRunPulse(int travelSeconds) {
    const int seconds = travelSeconds + std::max(MinimumMarginSeconds, (travelSeconds + 9) / 10);
    if (seconds <= MaximumPulseLength)
        return {seconds, TVM201PulseUnit::puSeconds};
    return {(seconds + 59) / 60, TVM201PulseUnit::puMinutes};
}

QByteArray RestingState(std::optional<double> position) {
    if (position && std::lround(*position) >= Open)
        return QByteArrayLiteral("open");
    if (position && std::lround(*position) <= Closed)
        return QByteArrayLiteral("closed");
    return QByteArrayLiteral("stopped");
}

QByteArray PositionText(double position) {
    return QByteArray::number(std::lround(std::clamp(position, Closed, Open)));
}
