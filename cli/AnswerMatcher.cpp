/*
 * Weighs each incoming status as either the answer to the next open request or a status of the
 * card's own, keeping the cheapest count for every number of requests answered. Call Sent for each
 * request in sending order, ConfirmAfterLast right after the one that matters, and Received for
 * each status in arrival order, since each is compared with the one before.
 */
#include "AnswerMatcher.h"

#include <algorithm>

ReportedStatus AnswerTo(const TVM201Command& command, const ReportedStatus& before) {
    const TRelayBits after = command.AppliedTo({before.RelaysOn, before.Timers});
    return {after.On, after.Timers, before.InputOn};
}

bool MayAnswer(const TVM201Command& command, const ReportedStatus& before,
               const ReportedStatus& status) {
    return status.InputOn == before.InputOn &&
           command.MayReport({before.RelaysOn, before.Timers}, {status.RelaysOn, status.Timers});
}

// The placeholders are default commands, a SwitchOn with mask 0. That changes no bits and leaves
// none to the card, so it matches just as a status request does.
AnswerMatcher::AnswerMatcher(const ReportedStatus& before, int leastOpen, int mostOpen)
    : FRequests(static_cast<size_t>(std::max(0, mostOpen))), FLast(before) {
    // The earlier requests are status requests, of which some may have been answered.
    const int requests = static_cast<int>(FRequests.size());
    FOwnStatuses.assign(static_cast<size_t>(requests) + 1, Impossible);
    // With leastOpen 1 and mostOpen 3, zero to two requests may already be answered; three stays
    // Impossible.
    for (int answered = 0; answered <= requests - std::clamp(leastOpen, 0, requests); ++answered)
        FOwnStatuses[static_cast<size_t>(answered)] = 0;
}

void AnswerMatcher::Sent(const TVM201Command& request) {
    FRequests.push_back(request);
    FOwnStatuses.push_back(Impossible);
}

void AnswerMatcher::ConfirmAfterLast() {
    FConfirmingRequests = static_cast<int>(FRequests.size());
}

AnswerMatcher::Verdict AnswerMatcher::Received(const ReportedStatus& status) {
    const size_t requests = FRequests.size();
    // Built apart from FOwnStatuses so that one status answers at most one request; updated in
    // place, a reading just moved forward would be moved again.
    std::vector<int> next(requests + 1, Impossible);
    const auto keep = [&next](size_t answered, int ownStatuses) {
        if (next[answered] == Impossible || ownStatuses < next[answered])
            next[answered] = ownStatuses;
    };
    // Example: relays 0x00, one request for relay 1 on, counts {0, Impossible}. A status of 0x01
    // gives {1, 0}: the answered reading is cheaper.
    for (size_t answered = 0; answered <= requests; ++answered) {
        const int ownStatuses = FOwnStatuses[answered];
        if (ownStatuses == Impossible)
            continue;
        // The answer to the next request...
        if (answered < requests && MayAnswer(FRequests[answered], FLast, status))
            keep(answered + 1, ownStatuses);
        // ...or one of the card's own.
        keep(answered, ownStatuses + 1);
    }
    FOwnStatuses = std::move(next);
    FLast = status;

    const int fewest = Fewest();
    bool allConfirmed = FConfirmingRequests >= 0;
    for (size_t answered = 0; answered <= requests; ++answered)
        if (FOwnStatuses[answered] == fewest && static_cast<int>(answered) < FConfirmingRequests)
            allConfirmed = false;
    if (allConfirmed)
        return Verdict::Confirmed;
    // A likeliest reading with nothing left to answer waits for nothing: only a new request
    // brings the status that tells the readings apart.
    if (FOwnStatuses[requests] == fewest)
        return Verdict::AskAgain;
    return Verdict::Pending;
}

// Some reading always survives, because Received lets each one take the status as the card's own.
int AnswerMatcher::Fewest() const {
    int fewest = Impossible;
    for (int ownStatuses : FOwnStatuses)
        if (ownStatuses != Impossible && (fewest == Impossible || ownStatuses < fewest))
            fewest = ownStatuses;
    return fewest;
}
