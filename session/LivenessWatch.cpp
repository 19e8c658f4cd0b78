#include "LivenessWatch.h"

#include <algorithm>
#include <utility>

LivenessWatch::LivenessWatch(SessionClock& clock, int quietIntervalMs, int answerDeadlineMs,
                             Handlers handlers)
    : FClock(clock), FHandlers(std::move(handlers)) {
    SetTimes(quietIntervalMs, answerDeadlineMs);
}

void LivenessWatch::SetTimes(int quietIntervalMs, int answerDeadlineMs) {
    FQuietIntervalMs = std::max(1, quietIntervalMs);
    FAnswerDeadlineMs = std::max(1, answerDeadlineMs);
}

void LivenessWatch::Start() {
    FDue = Due::Nothing;
    StartQuietInterval();
}

void LivenessWatch::Stop() {
    FDue = Due::Nothing;
    FClock.StopTimer(SessionTimer::Liveness);
}

void LivenessWatch::Pause() {
    Stop();
}

void LivenessWatch::BytesReceived() {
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
    FClock.StartTimer(SessionTimer::Liveness, FQuietIntervalMs, [this] { Timeout(); });
}

void LivenessWatch::StartDeadline() {
    FClock.StartTimer(SessionTimer::Liveness, FAnswerDeadlineMs, [this] { Timeout(); });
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
