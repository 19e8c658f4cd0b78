#pragma once

#include "SessionClock.h"

#include <functional>

// Notices a card that stops answering. A card whose program has stopped still has its kernel
// answer TCP keep-alive probes, and keep-alive does not run at all while sent data waits to be
// acknowledged, so only an answer from the card itself proves it alive:
//   - a card that has sent nothing for the quiet interval is asked for its status (one
//     request per quiet interval, nothing more);
//   - a frame sent must be followed by something from the card within the answer deadline, or
//     the card is asked for its status;
//   - a status request must be answered within the answer deadline from itself, or the card
//     is lost.
// It runs on the Liveness timer of the clock it is given, and sends nothing itself: it asks its
// owner to request the status or to end the connection.
class LivenessWatch {
public:
    // What the watch waits for from the card.
    enum class Due {
        Nothing,      // the quiet interval runs
        Answer,       // something went out; a byte from the card is due by the deadline
        StatusAnswer, // a status request went out; without an answer the card is lost
    };

    struct Handlers {
        // Whether the watch's time-out still counts (the connection is up and the card is the
        // one expected to speak).
        std::function<bool()> Watching;
        // Send a status request (which comes back as FrameSent).
        std::function<void()> AskForStatus;
        // The card did not answer a status request in time.
        std::function<void()> Lost;
    };

    LivenessWatch(SessionClock& clock, int quietIntervalMs, int answerDeadlineMs,
                  Handlers handlers);

    void SetTimes(int quietIntervalMs, int answerDeadlineMs);

    // A new connection: nothing is due yet, the quiet interval starts.
    void Start();
    // The connection is gone: nothing is due and nothing runs.
    void Stop();
    // Bytes from the card: whatever was due is answered; the quiet interval starts again.
    void BytesReceived();
    // A frame went out. A status request's deadline runs from the first one out since the
    // card's last byte; any other frame's from the first frame the card has not answered yet.
    void FrameSent(bool statusRequest);
    // Something went out that the card must answer (a sign-in): the deadline runs from now,
    // unless an earlier one already does.
    void ExpectAnswer();
    // The owner answers the card's sign-in request, which may take as long as a person takes:
    // nothing is due from the card meanwhile, and nothing runs.
    void Pause();

    Due Expected() const { return FDue; }

private:
    void StartQuietInterval();
    void StartDeadline();
    void Timeout();

    SessionClock& FClock;
    Handlers FHandlers;
    int FQuietIntervalMs = 1;
    int FAnswerDeadlineMs = 1;
    Due FDue = Due::Nothing;
};
