#include "ReconnectBackoff.h"

#include <algorithm>
#include <utility>

namespace {

constexpr double MaximumJitter = 0.2;

} // namespace

ReconnectBackoff::ReconnectBackoff(Times times, RandomSource random)
    : FTimes(times), FRandom(std::move(random)), FNextBaseMs(times.FirstDelayMs) {}

void ReconnectBackoff::Reset() {
    FNextBaseMs = FTimes.FirstDelayMs;
    FUpSinceMs = -1;
}

void ReconnectBackoff::ConnectionUp(int64_t nowMs) {
    FUpSinceMs = nowMs;
}

int ReconnectBackoff::NextDelayMs(int64_t nowMs) {
    // A connection that stayed up for a while was a good one: whatever ended it, the other
    // side is worth trying again soon. One that keeps failing is tried ever less often.
    if (FUpSinceMs >= 0 && nowMs - FUpSinceMs >= FTimes.StableConnectionMs)
        FNextBaseMs = FTimes.FirstDelayMs;
    FUpSinceMs = -1;
    const int base = FNextBaseMs;
    FNextBaseMs = static_cast<int>(std::min<int64_t>(FTimes.MaximumDelayMs, int64_t{base} * 2));
    const double random = FRandom ? FRandom() : 0.0;
    return std::max(1, static_cast<int>(base * (1.0 - MaximumJitter * random)));
}
