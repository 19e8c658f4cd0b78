// The reconnection delays on their own: the first, doubling up to the maximum, the jitter,
// and the fresh start after a connection that lasted.
#include "ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Event {
    enum class Kind { Fails, Up } What;
    // When it happens, on the caller's clock.
    int64_t AtMs = 0;
    // Fails: the random number for its jitter.
    double Random = 0.0;
};

Event Fails(int64_t atMs, double random = 0.0) {
    return {Event::Kind::Fails, atMs, random};
}
Event Up(int64_t atMs) {
    return {Event::Kind::Up, atMs};
}

struct BackoffCase {
    const char* Name;
    ReconnectBackoff::Times Times;
    std::vector<Event> Events;
    // The delay each failure gave, in order.
    std::vector<int> Delays;
};

void PrintTo(const BackoffCase& row, std::ostream* out) {
    *out << row.Name;
}

class Backoff : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(Backoff, GivesTheDelaysInOrder) {
    const BackoffCase& row = GetParam();
    double random = 0.0;
    ReconnectBackoff backoff(row.Times, [&] { return random; });
    std::vector<int> delays;
    for (const Event& event : row.Events) {
        if (event.What == Event::Kind::Up) {
            backoff.ConnectionUp(event.AtMs);
            continue;
        }
        random = event.Random;
        delays.push_back(backoff.NextDelayMs(event.AtMs));
    }
    EXPECT_EQ(delays, row.Delays);
}

const ReconnectBackoff::Times Session{500, 30000, 60000};
// The broker's: a longer first delay and maximum.
const ReconnectBackoff::Times Broker{1000, 60000, 30000};

INSTANTIATE_TEST_SUITE_P(
    Cases, Backoff,
    ::testing::Values(
        BackoffCase{"DoublesUpToTheMaximum",
                    Session,
                    {Fails(0), Fails(1), Fails(2), Fails(3), Fails(4), Fails(5), Fails(6), Fails(7),
                     Fails(8)},
                    {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}},
        BackoffCase{
            "OtherTimes",
            Broker,
            {Fails(0), Fails(1), Fails(2), Fails(3), Fails(4), Fails(5), Fails(6), Fails(7)},
            {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
        // Up to a fifth shorter, never longer; the doubling goes on from the rule's value.
        BackoffCase{"JitterShortensByAtMostAFifth",
                    Session,
                    {Fails(0, 0.5), Fails(1, 0.999), Fails(2, 0.0)},
                    {450, 800, 2000}},
        BackoffCase{"AConnectionThatLastedStartsAfresh",
                    Session,
                    {Fails(0), Fails(1), Fails(2), Up(10), Fails(60010), Fails(60011)},
                    {500, 1000, 2000, 500, 1000}},
        BackoffCase{"ABriefConnectionKeepsTheDelayGrowing",
                    Session,
                    {Fails(0), Up(10), Fails(60009), Up(60100), Fails(60200)},
                    {500, 1000, 2000}},
        // Only the latest connection counts, and only until it ends.
        BackoffCase{"AnEndedConnectionIsNotCountedTwice",
                    Session,
                    {Fails(0), Up(0), Fails(70000), Fails(200000)},
                    {500, 500, 1000}},
        BackoffCase{"TheDelayIsNeverZero", {0, 0, 0}, {Fails(0, 0.9), Fails(1)}, {1, 1}},
        BackoffCase{"AHugeMaximumDoesNotOverflow",
                    {1 << 30, 2147483647, 1},
                    {Fails(0), Fails(1), Fails(2)},
                    {1 << 30, 2147483647, 2147483647}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(BackoffReset, StartsFromTheFirstDelayAgain) {
    ReconnectBackoff backoff(Session, [] { return 0.0; });
    backoff.NextDelayMs(0);
    backoff.NextDelayMs(1);
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelayMs(2), 500);
}

} // namespace
