#pragma once

#include <cstdint>
#include <functional>

// How long to wait before trying a lost connection again: the first delay after a failure,
// doubling with every failure that follows up to a maximum, and back to the first once a
// connection has stayed up for a while. Each delay is up to a fifth shorter at random, so that
// many clients of one card (or one broker) that restarted do not all come back in the same
// instant. Plain C++ on times the caller gives, so any clock and any connection can use it.
class ReconnectBackoff {
public:
    struct Times {
        int FirstDelayMs = 500;
        int MaximumDelayMs = 30000;
        // How long a connection must have stayed up for the next delay to be the first again.
        int StableConnectionMs = 60000;
    };
    // A number in [0, 1) for each delay's jitter.
    using RandomSource = std::function<double()>;

    ReconnectBackoff(Times times, RandomSource random);

    // A fresh start: the next delay is the first.
    void Reset();
    // The connection is up (for the session: the card is ready) at nowMs.
    void ConnectionUp(int64_t nowMs);
    // The connection ended or an attempt failed at nowMs: the delay before the next attempt.
    int NextDelayMs(int64_t nowMs);

    const Times& Configured() const { return FTimes; }

private:
    Times FTimes;
    RandomSource FRandom;
    int FNextBaseMs;
    int64_t FUpSinceMs = -1;
};
