#pragma once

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

// A frame the card answers with one status: its command letter and relay mask.
struct CardRequest {
    uint8_t Command = 'R';
    uint8_t Mask = 0;

    // The request a frame makes, or nothing for a frame the card does not answer with a status.
    static std::optional<CardRequest> Of(uint8_t command, uint8_t mask);

    // The status the card answers with when it carries this request out on a card that last
    // reported `before`. Nothing we send changes the input; a pulse is on when answered.
    ReportedStatus AnswerOn(const ReportedStatus& before) const;
};

// Tells which of the card's status frames answered the requests sent on one connection.
//
// The card answers every request with one status, in order, and sends statuses of its own in
// between (its input changes, another client's command, a pulse ends); no status says which
// it is, so counting them is never proof. What the matcher relies on instead:
//   - a status shows the card's whole state when it was sent, and every change of that state
//     is reported (to every client) before any later status, so the answer to a request is
//     exactly what the request makes of the status before it;
//   - a status sent on the card's own account reports a change: it differs from the one
//     before it. So an unchanged status is always an answer.
// A status may fit both readings (an answer that switches a relay, or someone else switching
// it at that moment). The matcher keeps every reading that fits, each with the number of
// statuses it has to put down to someone else, and believes the readings that need the
// fewest. A state is confirmed when every such reading has the card answer, at or
// before the current status, every request up to the one marked with ConfirmAfterLast: we mark
// the status request sent behind the commands, so even a reading that took one change from
// elsewhere for an answer has the commands carried out before the printed status. Left over:
// two or more changes from elsewhere that each happen to be exactly the answer we await can
// still be taken for it. Statuses that fit no reading, or readings that cannot agree before
// the time-out, leave the state unconfirmed: the caller says so and does not print it.
class AnswerMatcher {
public:
    enum class Verdict {
        Pending,    // not sure yet; more statuses are due
        AskAgain,   // the likeliest reading has every request answered, another does not: one
                    // more status request settles it (all requests, of the same state)
        Confirmed,  // the current status was reported after the marked request was carried out
        Unexplained // the statuses fit no reading of the requests: the state cannot be trusted
    };

    // `before`: the status the card last reported. The connection may still owe answers to
    // between `leastOpen` and `mostOpen` status requests sent before this starts: a status
    // that came before may have answered one of them or been the card's own.
    explicit AnswerMatcher(const ReportedStatus& before, int leastOpen = 0, int mostOpen = 0);

    // A request went out, after those before it.
    void Sent(const CardRequest& request);
    // The request sent last is the one whose answer confirms the state.
    void ConfirmAfterLast();
    // The next status frame; what is known after it.
    Verdict Received(const ReportedStatus& status);
    // No likeliest reading has every request answered yet: the card still owes answers,
    // rather than the readings disagreeing.
    bool AwaitsAnswers() const;

private:
    int Fewest() const;

    static constexpr int Impossible = -1;

    std::vector<CardRequest> FRequests;
    // Per number of requests answered so far: the fewest changes from elsewhere a reading of
    // the statuses needs to come to it, or Impossible.
    std::vector<int> FChangesFromElsewhere;
    ReportedStatus FLast;
    int FConfirmingRequests = -1;
};
