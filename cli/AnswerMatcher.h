#pragma once

#include "VM201Command.h"

#include <cstdint>
#include <optional>
#include <vector>

// What one status frame reports: bit i of each mask for relay i+1.
struct ReportedStatus {
    uint8_t RelaysOn = 0;
    uint8_t Timers = 0;
    bool InputOn = false;

    bool operator==(const ReportedStatus&) const = default;
};

// The status the card answers `command` with when it carries it out on a card that last
// reported `before`, if the card changes nothing the command does not name (MayAnswer allows
// for the others). Nothing we send changes the input; a pulse is on when answered.
ReportedStatus AnswerTo(const TVM201Command& command, const ReportedStatus& before);
// Whether `status` may be the card's answer to `command` on a card that last reported
// `before`: AnswerTo's state in every bit the command decides, any value in the bits it leaves
// to the card (TVM201Command::LeftToCard), the input unchanged.
bool MayAnswer(const TVM201Command& command, const ReportedStatus& before,
               const ReportedStatus& status);

// Tells which of the card's status frames answered the requests sent on one connection.
//
// The card answers every request with one status, in order, and sends statuses of its own in
// between (its input changes, another client's command, a pulse ends); no status says which
// it is, so counting them is never proof. What the matcher relies on instead: a status shows
// the card's whole state when it was sent, and every change of that state is reported before
// any later status, so the answer to a request is what the request makes of the status before
// it: exactly so in every bit the request decides, as the card chooses in the bits it leaves
// to the card (MayAnswer). A status that is not that is the card's own.
//
// A status may fit both readings (an answer that switches a relay, or someone else switching
// it at that moment; an unchanged status, which a card that repeats itself may also send).
// The matcher keeps every reading that fits, each with the number of statuses it puts down to
// the card's own account, and believes the readings that need the fewest. A state is
// confirmed when every such reading has the card answer, at or before the current status,
// every request up to the one marked with ConfirmAfterLast.
//
// A reading that took a status of the card's own for an answer runs one request ahead of the
// card, and one that wrongly took an earlier request for answered (see the constructor) one
// more. So the caller sends a status request behind its commands for each earlier request
// that may be owed, and one more, and marks the last: then even such a reading has the card
// carry out the commands before the status it confirms. Left over: two or more statuses of
// the card's own that each happen to be exactly the answer awaited (another client giving the
// same commands at the same moment) can still be taken for it. Readings that do not agree
// before the caller's time-out leave the state unconfirmed: the caller says so and prints
// nothing.
class AnswerMatcher {
public:
    enum class Verdict {
        Pending,  // not sure yet; more statuses are due
        AskAgain, // a likeliest reading has every request answered and another does not: only
                  // one more status request brings a status that the lagging one awaits
        Confirmed // the current status was reported after the marked request was carried out
    };

    // `before`: the status the card last reported. The connection may still owe answers to
    // between `leastOpen` and `mostOpen` status requests sent before this starts: a status
    // that came before may have answered one of them or been the card's own.
    explicit AnswerMatcher(const ReportedStatus& before, int leastOpen = 0, int mostOpen = 0);

    // A request went out, after those before it.
    void Sent(const TVM201Command& request);
    // The request sent last is the one whose answer confirms the state.
    void ConfirmAfterLast();
    // The next status frame; what is known after it.
    Verdict Received(const ReportedStatus& status);

private:
    int Fewest() const;

    static constexpr int Impossible = -1;

    std::vector<TVM201Command> FRequests;
    // Per number of requests answered so far: the fewest statuses a reading that comes to it
    // puts down to the card's own account, or Impossible for no reading.
    std::vector<int> FOwnStatuses;
    ReportedStatus FLast;
    int FConfirmingRequests = -1;
};
