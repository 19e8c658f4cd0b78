#pragma once

#include <cstdint>
#include <functional>

// The session's waits; each has a timer of its own, so one never cancels another.
enum class SessionTimer {
    Retry,    // the next connection attempt
    Greeting, // the card's silence after connecting or signing in, before it is asked
    Liveness  // the quiet interval before a status request, or the deadline for an answer
};

// What a session waits with. The real one is a set of QTimers and the monotonic clock
// (QtSessionClock); tests put in one that records each delay and fires when told, so no test
// sleeps.
class SessionClock {
public:
    virtual ~SessionClock() = default;
    // Milliseconds on a monotonic clock.
    virtual int64_t NowMs() const = 0;
    // Calls action once after delayMs, replacing any call of the same timer still pending.
    virtual void StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) = 0;
    virtual void StopTimer(SessionTimer timer) = 0;
    // Whether the timer's action is still to run: not while it runs.
    virtual bool Pending(SessionTimer timer) const = 0;
    // A number in [0, 1) for the jitter of the delays.
    virtual double Random() = 0;
};
