// The keys of how a card's relays are used, read from a configuration text, and the pure rules
// behind them: the interlock, a cover's travel, the restore decision.
#include "RelayRules.h"
#include "ConfigFile.h"
#include "CoverTravel.h"
#include "Exceptions.h"
#include "Interlock.h"
#include "Restore.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Head = "[card shed]\nhost = 10.0.0.5\n";

CardConfig ParseCard(const QByteArray& keys) {
    BridgeConfig config;
    ParseConfigText(Head + keys, QStringLiteral("bridge.conf"), config);
    EXPECT_EQ(config.Cards.size(), 1U);
    return config.Cards.front();
}

QString ErrorOf(const QByteArray& keys) {
    try {
        ParseCard(keys);
    } catch (const Exception& error) {
        return QString::fromStdString(error.Message());
    }
    return {};
}

TEST(RelayRulesTest, EveryKeyAsTheExampleGivesIt) {
    const CardConfig card = ParseCard("interlock = 1 2, 3 4\n"
                                      "relay6-auto-off = 10m\n"
                                      "cover1 = 7 8 25s\n"
                                      "cover2-closed = input on\n"
                                      "cover2 = 5 pulse 1s\n"
                                      "restore = last\n");
    EXPECT_EQ(card.Interlocks, (std::vector<uint8_t>{0x03, 0x0C}));
    ASSERT_TRUE(card.AutoOff[5].has_value());
    EXPECT_EQ(*card.AutoOff[5], (PulseLength{10, TVM201PulseUnit::puMinutes}));
    EXPECT_FALSE(card.AutoOff[4].has_value());
    ASSERT_EQ(card.Covers.size(), 2U);
    EXPECT_EQ(card.Covers[0].Number, 1);
    EXPECT_EQ(card.Covers[0].OpenRelay, 7);
    EXPECT_EQ(card.Covers[0].CloseRelay, 8);
    EXPECT_EQ(PulseSeconds(card.Covers[0].Length), 25);
    EXPECT_FALSE(card.Covers[0].IsPulse());
    EXPECT_TRUE(card.Covers[1].IsPulse());
    EXPECT_EQ(card.Covers[1].OpenRelay, 5);
    EXPECT_EQ(card.Covers[1].Closed, CoverConfig::ClosedInput::On);
    EXPECT_TRUE(card.RestoreLast);
    // A cover's pair is an interlock group by itself.
    EXPECT_EQ(card.InterlockGroups(), (std::vector<uint8_t>{0x03, 0x0C, 0xC0}));
    EXPECT_EQ(card.CoverRelays(), 0xD0);
}

TEST(RelayRulesTest, NothingGivenChangesNothing) {
    const CardConfig card = ParseCard("");
    EXPECT_TRUE(card.Interlocks.empty());
    EXPECT_TRUE(card.Covers.empty());
    EXPECT_FALSE(card.RestoreLast);
    EXPECT_EQ(ParseCard("restore = off\n").RestoreLast, false);
}

struct ErrorCase {
    const char* Keys;
    // The line the message names, and a part of its text.
    int Line;
    const char* Text;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
    *out << row.Keys;
}

class RelayRulesErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RelayRulesErrorTest, NamesTheFileTheLineAndTheFault) {
    const ErrorCase& error = GetParam();
    const QString message = ErrorOf(error.Keys);
    EXPECT_TRUE(message.startsWith(QStringLiteral("bridge.conf:%1: ").arg(error.Line)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(error.Text))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RelayRulesErrorTest,
    ::testing::Values(
        ErrorCase{"interlock = 1\n", 3, "two relays or more"},
        ErrorCase{"interlock = 1 2,\n", 3, "two relays or more"},
        ErrorCase{"interlock = 1 9\n", 3, "'9' is no relay 1 to 8"},
        ErrorCase{"interlock = 1 2, 2 3\n", 3, "relay 2 is in more than one group"},
        ErrorCase{"interlock = 1 1\n", 3, "relay 1 is given twice in one group"},
        ErrorCase{"relay6-auto-off = 0\n", 3, "'relay6-auto-off' must be a length 1 to 255"},
        ErrorCase{"relay6-auto-off = 256s\n", 3, "must be a length 1 to 255"},
        ErrorCase{"relay6-auto-off = 10d\n", 3, "must be a length"},
        ErrorCase{"relay9-auto-off = 10s\n", 3, "unknown key 'relay9-auto-off'"},
        ErrorCase{"cover1 = 1 2\n", 3, "'cover1' must be 'OPEN CLOSE TRAVEL'"},
        ErrorCase{"cover1 = 1 1 20s\n", 3, "must differ"},
        ErrorCase{"cover1 = 1 2 0s\n", 3, "'0s' is no length"},
        ErrorCase{"cover1 = 1 2 2h\n", 3, "at most 60m"},
        ErrorCase{"cover1 = 1 toggle 2s\n", 3, "must be 'OPEN CLOSE TRAVEL'"},
        ErrorCase{"cover9 = 1 2 20s\n", 3, "unknown key 'cover9'"},
        ErrorCase{"cover1 = 1 2 20s\ncover2 = 2 pulse 1s\n", 4, "relay 2 drives two covers"},
        ErrorCase{"interlock = 2 3\ncover1 = 1 2 20s\n", 4, "leave it out of the interlock"},
        ErrorCase{"cover1 = 1 2 20s\ninterlock = 2 3\n", 4, "leave it out of the interlock"},
        ErrorCase{"relay2-auto-off = 5m\ncover1 = 1 2 20s\n", 4, "takes no auto-off"},
        ErrorCase{"cover1 = 1 2 20s\ncover1-closed = input on\n", 4, "is for a pulse cover"},
        ErrorCase{"cover2-closed = input\n", 3, "'input on' or 'input off'"},
        ErrorCase{"cover2-closed = input on\nrestore = last\n", 3, "has no 'cover2'"},
        ErrorCase{"restore = on\n", 3, "'restore' must be last or off"}));

TEST(InterlockTest, PartnersAndViolations) {
    const std::vector<uint8_t> groups{0x03, 0x1C};
    EXPECT_EQ(InterlockPartners(groups, 1), 0x02);
    EXPECT_EQ(InterlockPartners(groups, 4), 0x14);
    EXPECT_EQ(InterlockPartners(groups, 8), 0x00);
    struct Case {
        uint8_t On;
        uint8_t Violated;
    };
    for (const Case& check :
         {Case{0x00, 0x00}, Case{0x01, 0x00}, Case{0x05, 0x00}, Case{0x03, 0x03}, Case{0x0C, 0x1C},
          Case{0x1F, 0x1F}, Case{0xE1, 0x00}})
        EXPECT_EQ(ViolatedGroups(groups, check.On), check.Violated) << int(check.On);
}

TEST(CoverTravelTest, PositionAfterARun) {
    struct Case {
        std::optional<double> Start;
        bool Opening;
        int64_t ElapsedMs;
        std::optional<double> End;
    };
    const int64_t travel = 20000;
    const Case cases[] = {
        {0.0, true, 10000, 50.0},
        {50.0, false, 5000, 25.0},
        {90.0, true, 10000, 100.0},
        {10.0, false, 10000, 0.0},
        {std::nullopt, true, 19999, std::nullopt},
        {std::nullopt, true, 20000, 100.0},
        {std::nullopt, false, 25000, 0.0},
        {30.0, true, 0, 30.0},
    };
    for (const Case& run : cases)
        EXPECT_EQ(PositionAfterRun(run.Start, run.Opening, run.ElapsedMs, travel), run.End)
            << run.ElapsedMs;
}

TEST(CoverTravelTest, RunTimesPulsesAndStates) {
    EXPECT_EQ(RunTimeTo(0.0, 50, 20000), 10000);
    EXPECT_EQ(RunTimeTo(80.0, 30, 20000), 10000);
    EXPECT_EQ(RunTimeTo(80.0, 0, 20000), std::nullopt);
    EXPECT_EQ(RunTimeTo(20.0, 100, 20000), std::nullopt);
    EXPECT_EQ(RunTimeTo(std::nullopt, 50, 20000), std::nullopt);
    // The travel and a tenth of it, at least 2 s; minutes once seconds no longer fit a byte.
    EXPECT_EQ(CoverRunPulse(25), (PulseLength{28, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(CoverRunPulse(5), (PulseLength{7, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(CoverRunPulse(230), (PulseLength{253, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(CoverRunPulse(240), (PulseLength{5, TVM201PulseUnit::puMinutes}));
    EXPECT_EQ(CoverRunPulse(3600), (PulseLength{66, TVM201PulseUnit::puMinutes}));
    EXPECT_EQ(RestingState(100.0), "open");
    EXPECT_EQ(RestingState(0.2), "closed");
    EXPECT_EQ(RestingState(50.0), "stopped");
    EXPECT_EQ(RestingState(std::nullopt), "stopped");
    EXPECT_EQ(PositionText(49.6), "50");
}

TEST(RestoreTest, OnlyWhatTheOutageSwitchedOff) {
    struct Case {
        uint8_t Before;
        uint8_t Now;
        uint8_t Never;
        uint8_t Restored;
    };
    for (const Case& check :
         {Case{0x05, 0x00, 0x00, 0x05}, Case{0x05, 0x05, 0x00, 0x00}, Case{0x05, 0x01, 0x00, 0x04},
          Case{0x05, 0x00, 0x04, 0x01}, Case{0x00, 0x00, 0x00, 0x00}, Case{0x00, 0x03, 0x00, 0x00}})
        EXPECT_EQ(RelaysToRestore(check.Before, check.Now, check.Never), check.Restored);
}

} // namespace
