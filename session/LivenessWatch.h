#pragma once

#include "SessionClock.h"

#include <cstdint>
#include <functional>

// Notices a card that stops answering. A card whose program has stopped still has its kernel
// answer TCP keep-alive probes, and keep-alive does not run at all while sent data waits to be
// acknowledged, so only an answer from the card itself proves it alive:
//   - a card that has sent nothing for the quiet interval is asked for its status (one
//     request per quiet interval, nothing more);
//   - a frame sent must be followed by something from the card within the answer deadline, or
//     the card is asked for its status (no later than the quiet interval would have asked);
//   - a status request must be answered within twice the answer deadline from itself, or the
//     card is lost.
//
// The answer deadline follows the card: it is twice the slowest answer the card has given on
// this connection, at least the least deadline and at most twice that (5 to 10 s for the
// session). A card slower than ever before is given twice the deadline for a status request,
// for the first late answer is the one that teaches the deadline: a card that answered fast
// is then still lost within the quiet interval and twice the least deadline of its last byte
// (half a minute for the session), idle or not; a card that answers 7 or 9 s late is never
// taken for a frozen one; and any frozen card is lost within the quiet interval and four
// times the least deadline.
// An answer's time runs from the frame that started the deadline to the card's next byte.
//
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

    LivenessWatch(SessionClock& clock, int quietIntervalMs, int leastAnswerDeadlineMs,
                  Handlers handlers);

    void SetTimes(int quietIntervalMs, int leastAnswerDeadlineMs);

    // A new connection: nothing is due yet, nothing is known of the card's answer times, the
    // quiet interval starts.
    void Start();
    // The connection is gone: nothing is due and nothing runs.
    void Stop();
    // Bytes from the card: whatever was due is answered (and its time measured); the quiet
    // interval starts again.
    void BytesReceived();
    // A frame went out. A status request's deadline runs from the first one out since the
    // card's last byte; any other frame's from the first frame the card has not answered yet.
    void FrameSent(bool statusRequest);
    // Something went out that the card must answer (a sign-in): the deadline runs from now,
    // unless an earlier one already does.
    void ExpectAnswer();
    // Nothing is due from the card until something goes out again (the owner answers the
    // card's sign-in request, which may take as long as a person takes, or the card waits for
    // credentials): nothing runs meanwhile.
    void Pause();

    Due Expected() const { return FDue; }
    // The deadline for an answer now; a status request has twice this.
    int AnswerDeadlineMs() const;
    // The slowest answer on this connection; 0 before the first.
    int64_t SlowestAnswerMs() const { return FSlowestAnswerMs; }

private:
    void StartQuietInterval();
    void StartDeadline();
    void Timeout();

    SessionClock& FClock;
    Handlers FHandlers;
    int FQuietIntervalMs = 1;
    int FLeastAnswerDeadlineMs = 1;
    Due FDue = Due::Nothing;
    // When the running deadline started: an answer's time runs from there.
    int64_t FDueSinceMs = 0;
    // When the quiet interval last started: the card's last byte, or the connection.
    int64_t FQuietSinceMs = 0;
    bool FQuietRunning = false;
    int64_t FSlowestAnswerMs = 0;
};
