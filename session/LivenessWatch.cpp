#include "LivenessWatch.h"

#include <algorithm>
#include <limits>
#include <utility>

LivenessWatch::LivenessWatch(SessionClock& clock, int quietIntervalMs, int leastAnswerDeadlineMs,
                             Handlers handlers)
    : FClock(clock), FHandlers(std::move(handlers)) {
    SetTimes(quietIntervalMs, leastAnswerDeadlineMs);
}

void LivenessWatch::SetTimes(int quietIntervalMs, int leastAnswerDeadlineMs) {
    FQuietIntervalMs = std::max(1, quietIntervalMs);
    FLeastAnswerDeadlineMs = std::max(1, leastAnswerDeadlineMs);
}

int LivenessWatch::AnswerDeadlineMs() const {
    // Half the timer's range at most, so that a status request's doubled deadline still fits.
    const int64_t most = std::numeric_limits<int>::max() / 2;
    const int64_t least = std::min<int64_t>(FLeastAnswerDeadlineMs, most);
    return static_cast<int>(
        std::clamp<int64_t>(2 * FSlowestAnswerMs, least, std::min(2 * least, most)));
}

void LivenessWatch::Start() {
    FDue = Due::Nothing;
    FSlowestAnswerMs = 0;
    StartQuietInterval();
}

void LivenessWatch::Stop() {
    FDue = Due::Nothing;
    FQuietRunning = false;
    FClock.StopTimer(SessionTimer::Liveness);
}

void LivenessWatch::Pause() {
    Stop();
}

void LivenessWatch::BytesReceived() {
    if (FDue != Due::Nothing)
        FSlowestAnswerMs = std::max(FSlowestAnswerMs, FClock.NowMs() - FDueSinceMs);
    FDue = Due::Nothing;
    StartQuietInterval();
}

void LivenessWatch::FrameSent(bool statusRequest) {
    // A card may leave a command unanswered, never a status request.
    if (statusRequest && FDue != Due::StatusAnswer) {
        FDue = Due::StatusAnswer;
        StartDeadline();
        return;
    }
    ExpectAnswer();
}

void LivenessWatch::ExpectAnswer() {
    if (FDue != Due::Nothing)
        return;
    FDue = Due::Answer;
    StartDeadline();
}

void LivenessWatch::StartQuietInterval() {
    FQuietSinceMs = FClock.NowMs();
    FQuietRunning = true;
    FClock.StartTimer(SessionTimer::Liveness, FQuietIntervalMs, [this] { Timeout(); });
}

void LivenessWatch::StartDeadline() {
    // A status request answered after a command left unanswered is timed from the request:
    // a card that ignores commands is not a slow one.
    const int64_t now = FClock.NowMs();
    FDueSinceMs = now;
    int64_t delayMs = AnswerDeadlineMs();
    if (FDue == Due::StatusAnswer) {
        delayMs *= 2;
    } else if (FQuietRunning) {
        // The quiet interval's request, if it is due sooner, is not put off by a command: a
        // card silent since its last byte is asked as soon as it would have been anyway.
        delayMs = std::clamp<int64_t>(FQuietSinceMs + FQuietIntervalMs - now, 0, delayMs);
    }
    FQuietRunning = false;
    FClock.StartTimer(SessionTimer::Liveness, static_cast<int>(delayMs), [this] { Timeout(); });
}

void LivenessWatch::Timeout() {
    if (FHandlers.Watching && !FHandlers.Watching())
        return;
    if (FDue == Due::StatusAnswer) {
        // Not even a status request was answered: the card is gone, frozen or cut off.
        if (FHandlers.Lost)
            FHandlers.Lost();
        return;
    }
    // Quiet for the whole interval, or a frame stays unanswered: ask (which starts the
    // status request's own deadline).
    if (FHandlers.AskForStatus)
        FHandlers.AskForStatus();
}
