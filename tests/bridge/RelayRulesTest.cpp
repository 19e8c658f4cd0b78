// The keys of how a card's relays are used, read from a configuration text, and the pure rules
// behind them: the interlock, a cover's travel, the restore decision.
#include "RelayRules.h"
#include "ConfigFile.h"
#include "CoverRecord.h"
#include "CoverTravel.h"
#include "Exceptions.h"
#include "Interlock.h"
#include "Restore.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Head = "[card shed]\nhost = 10.0.0.5\n";

// A fault in the text leaves here as an exception, which ErrorOf turns into its message.
CardConfig ParseCard(const QByteArray& keys) {
    BridgeConfig config;
    ParseConfigText(Head + keys, QStringLiteral("bridge.conf"), config);
    EXPECT_EQ(config.Cards.size(), 1U);
    return config.Cards.front();
}

// Returns an empty text when the keys are accepted, so a row whose fault goes unnoticed fails on
// the missing file and line.
QString ErrorOf(const QByteArray& keys) {
    try {
        ParseCard(keys);
    } catch (const Exception& error) {
        return QString::fromStdString(error.Message());
    }
    return {};
}

TEST(RelayRulesTest, EveryKeyAsTheExampleGivesIt) {
    // The cover2-closed key stands before cover2 on purpose: a cover's extra keys may come ahead
    // of the cover itself.
    const CardConfig card = ParseCard("interlock = 1 2, 3 4\n"
                                      "relay6-auto-off = 10m\n"
                                      "cover1 = 7 8 25s\n"
                                      "cover2-closed = input on\n"
                                      "cover2 = 5 pulse 1s\n"
                                      "restore = last\n");
    // Relay n is bit n - 1, so "1 2" is 0x03 and "3 4" is 0x0C.
    EXPECT_EQ(card.Interlocks, (std::vector<uint8_t>{0x03, 0x0C}));
    // AutoOff counts from 0: index 5 is relay 6, and index 4 shows that its neighbour got nothing.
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
    // Relay 5 (0x10) of the pulse cover together with relays 7 and 8 (0xC0).
    EXPECT_EQ(card.CoverRelays(), 0xD0);
}

TEST(RelayRulesTest, ACoversClassTravelEachWayAndTilt) {
    const CardConfig card = ParseCard("cover1-tilt = 1.5s\n"
                                      "cover1 = 1 2 25s 22s\n"
                                      "cover1-class = blind\n"
                                      "cover2 = 5 pulse 1s\n"
                                      "cover2-class = garage\n"
                                      "cover3 = 3 4 10s\n");
    ASSERT_EQ(card.Covers.size(), 3U);
    EXPECT_EQ(PulseSeconds(card.Covers[0].Length), 25);
    EXPECT_EQ(PulseSeconds(card.Covers[0].CloseLength), 22);
    EXPECT_EQ(card.Covers[0].TiltMs, 1500);
    EXPECT_EQ(card.Covers[0].DeviceClass, "blind");
    EXPECT_EQ(card.Covers[1].DeviceClass, "garage");
    // Nothing given: one travel time both ways, no tilt, no class.
    EXPECT_EQ(card.Covers[2].CloseLength.Length, 0);
    EXPECT_EQ(card.Covers[2].TiltMs, 0);
    EXPECT_TRUE(card.Covers[2].DeviceClass.isEmpty());
    // Spaces around it, a capital S and up to three decimals are accepted, with 60 s as the
    // longest. On a refused text std::get throws, which fails the test.
    for (const auto& [text, milliseconds] : {std::pair{"2s", 2000}, std::pair{"0.25s", 250},
                                             std::pair{"60s", 60000}, std::pair{" 1.125S ", 1125}})
        EXPECT_EQ(std::get<int>(ParseTiltLength(QString::fromLatin1(text))), milliseconds) << text;
    // Refused are zero, more than 60 s, a missing unit or number, a comma, a sign, a fourth
    // decimal and an exponent.
    for (const char* text : {"0s", "61s", "1.5", "1,5s", "-1s", "1.2345s", "1e1s", "s", "+1s"})
        EXPECT_TRUE(std::holds_alternative<QString>(ParseTiltLength(QString::fromLatin1(text))))
            << text;
}

TEST(RelayRulesTest, NothingGivenChangesNothing) {
    const CardConfig card = ParseCard("");
    EXPECT_TRUE(card.Interlocks.empty());
    EXPECT_TRUE(card.Covers.empty());
    EXPECT_FALSE(card.RestoreLast);
    EXPECT_EQ(ParseCard("restore = off\n").RestoreLast, false);
}

// A faulty text and what its message has to say. Text is only a part of the message, so the rest
// of the wording may change without touching the rows.
struct ErrorCase {
    const char* Keys;
    // The line the message names, and a part of its text.
    int Line;
    const char* Text;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
    *out << row.Keys;
}

// Has a name of its own because gtest allows one fixture class for a suite: TEST and TEST_P cannot
// share RelayRulesTest.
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
        ErrorCase{"cover1 = 1 2 20s 0s\n", 3, "'0s' is no length"},
        ErrorCase{"cover1 = 1 2 20s 61m\n", 3, "at most 60m"},
        ErrorCase{"cover1 = 1 2 20s 10s 5s\n", 3, "must be 'OPEN CLOSE TRAVEL'"},
        ErrorCase{"cover1 = 1 2 20s\ncover1-class = roof\n", 4, "must be one of awning"},
        ErrorCase{"cover1 = 1 2 20s\ncover1-tilt = 1,5s\n", 4, "no tilt time"},
        ErrorCase{"cover1-class = blind\n", 3, "'cover1-class' has no 'cover1'"},
        ErrorCase{"cover2 = 5 pulse 1s\ncover2-tilt = 1s\n", 4, "is for a two-relay cover"},
        ErrorCase{"cover2-closed = input\n", 3, "'input on' or 'input off'"},
        ErrorCase{"cover2-closed = input on\nrestore = last\n", 3, "has no 'cover2'"},
        ErrorCase{"restore = on\n", 3, "'restore' must be last or off"}));

TEST(InterlockTest, PartnersAndViolations) {
    // Relays 1 and 2 form one group, relays 3, 4 and 5 the other.
    const std::vector<uint8_t> groups{0x03, 0x1C};
    EXPECT_EQ(InterlockPartners(groups, 1), 0x02);
    // The partners leave out the relay itself: 0x1C without relay 4 (0x08) is 0x14. Relay 8 is in
    // no group and has none.
    EXPECT_EQ(InterlockPartners(groups, 4), 0x14);
    EXPECT_EQ(InterlockPartners(groups, 8), 0x00);
    struct Case {
        uint8_t On;
        uint8_t Violated;
    };
    // Two relays on in one group give the whole group, not just those two: 0x0C yields 0x1C. One
    // relay in each group, as in 0x05, breaks nothing, and neither do relays outside the groups,
    // as in 0xE1.
    for (const Case& check :
         {Case{0x00, 0x00}, Case{0x01, 0x00}, Case{0x05, 0x00}, Case{0x03, 0x03}, Case{0x0C, 0x1C},
          Case{0x1F, 0x1F}, Case{0xE1, 0x00}})
        EXPECT_EQ(ViolatedGroups(groups, check.On), check.Violated) << int(check.On);
}

TEST(CoverTravelTest, EstimateAfterARun) {
    struct Case {
        CoverEstimate Start;
        bool Opening;
        int64_t RanMs;
        CoverEstimate End;
    };
    // The times are for opening, closing and turning the slats, in milliseconds; a slat time of 0
    // means there are none.
    const CoverTiming plain{20000, 16000, 0};
    const CoverTiming blind{20000, 16000, 2000};
    // Closing for 4000 of 16000 ms takes off 25 points, so 50 becomes 25. A run past an end stops
    // at 0 or 100. From an unknown start only a whole travel gives a position: 19999 ms leave it
    // unknown, 20000 ms make it 100.
    const Case plainCases[] = {
        {{0.0, {}}, true, 10000, {50.0, {}}},
        {{50.0, {}}, false, 4000, {25.0, {}}},
        {{90.0, {}}, true, 10000, {100.0, {}}},
        {{10.0, {}}, false, 8000, {0.0, {}}},
        {{{}, {}}, true, 19999, {{}, {}}},
        {{{}, {}}, true, 20000, {100.0, {}}},
        // Closing takes its own travel time.
        {{{}, {}}, false, 16000, {0.0, {}}},
        {{30.0, {}}, true, 0, {30.0, {}}},
    };
    for (const Case& run : plainCases)
        EXPECT_EQ(EstimateAfterRun(run.Start, run.Opening, run.RanMs, plain), run.End) << run.RanMs;
    // The slats turn first, then the blind moves.
    const Case blindCases[] = {
        {{100.0, 100.0}, false, 1000, {100.0, 50.0}},
        {{100.0, 100.0}, false, 2000, {100.0, 0.0}},
        {{100.0, 100.0}, false, 10000, {50.0, 0.0}},
        {{50.0, 0.0}, false, 8000, {0.0, 0.0}},
        {{50.0, 0.0}, true, 500, {50.0, 25.0}},
        {{50.0, 0.0}, true, 12000, {100.0, 100.0}},
        // Slats not known: known again after their whole turn; the position only at an end.
        {{50.0, {}}, true, 2000, {{}, 100.0}},
        {{50.0, {}}, true, 1000, {{}, {}}},
        {{{}, {}}, false, 18000, {0.0, 0.0}},
    };
    for (const Case& run : blindCases)
        EXPECT_EQ(EstimateAfterRun(run.Start, run.Opening, run.RanMs, blind), run.End) << run.RanMs;
}

TEST(CoverTravelTest, RunTimesPulsesAndStates) {
    const CoverTiming plain{20000, 16000, 0};
    const CoverTiming blind{20000, 16000, 2000};
    // Timing is a reference to one of the two constants above, which outlive the rows.
    struct Case {
        CoverEstimate Start;
        int Target;
        const CoverTiming& Timing;
        std::optional<int64_t> RunMs;
    };
    // From 80 to 30 is half the closing way, 8000 ms. The blind adds its 2000 ms of slats before
    // it moves: 8000 + 2000 going down from 100, 10000 + 2000 going up from 0. An unknown
    // position, or unknown slats on a blind, leaves no run to plan.
    for (const Case& run :
         {Case{{0.0, {}}, 50, plain, 10000}, Case{{80.0, {}}, 30, plain, 8000},
          Case{{{}, {}}, 50, plain, std::nullopt}, Case{{100.0, 100.0}, 50, blind, 10000},
          Case{{0.0, 0.0}, 50, blind, 12000}, Case{{0.0, {}}, 50, blind, std::nullopt}}) {
        const std::optional<PlannedRun> planned = RunTo(run.Start, run.Target, run.Timing);
        EXPECT_EQ(planned ? std::optional(planned->RunMs) : std::nullopt, run.RunMs) << run.Target;
    }
    // From 100 to 25 is three quarters of the 2000 ms turn, in the closing direction.
    EXPECT_EQ(TiltRunTo({50.0, 100.0}, 25, blind)->RunMs, 1500);
    EXPECT_FALSE(TiltRunTo({50.0, 100.0}, 25, blind)->Opening);
    EXPECT_EQ(TiltRunTo({50.0, {}}, 25, blind), std::nullopt);
    // A cover without a slat time has nothing to turn, even when the estimate holds a tilt.
    EXPECT_EQ(TiltRunTo({50.0, 0.0}, 25, plain), std::nullopt);
    // To an end: the full run and a tenth of it, at least 2 s; minutes once seconds no longer
    // fit a byte.
    EXPECT_EQ(CoverRunPulse(25000), (PulseLength{28, TVM201PulseUnit::puSeconds}));
    // A tenth would be only 0.5 s here, so the least addition of 2 s counts and gives 7.
    EXPECT_EQ(CoverRunPulse(5000), (PulseLength{7, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(CoverRunPulse(21500), (PulseLength{24, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(CoverRunPulse(230000), (PulseLength{253, TVM201PulseUnit::puSeconds}));
    // 264 s are more than the 255 a byte holds, so the pulse changes to minutes, and 4.4 are
    // rounded up to 5.
    EXPECT_EQ(CoverRunPulse(240000), (PulseLength{5, TVM201PulseUnit::puMinutes}));
    EXPECT_EQ(CoverRunPulse(3600000), (PulseLength{66, TVM201PulseUnit::puMinutes}));
    // Between the ends: the next whole second.
    EXPECT_EQ(PartRunPulse(2500), (PulseLength{3, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(PartRunPulse(3000), (PulseLength{3, TVM201PulseUnit::puSeconds}));
    EXPECT_EQ(PartRunPulse(1), (PulseLength{1, TVM201PulseUnit::puSeconds}));
    // 301 whole seconds do not fit a byte either. In minutes it is just over 5, so it becomes 6:
    // rounding down would end the pulse before the run is done.
    EXPECT_EQ(PartRunPulse(300001), (PulseLength{6, TVM201PulseUnit::puMinutes}));
    EXPECT_EQ(RestingState(100.0), "open");
    // The estimate need not be exactly 0 to count as closed.
    EXPECT_EQ(RestingState(0.2), "closed");
    EXPECT_EQ(RestingState(50.0), "stopped");
    // Home Assistant's word for a state not known.
    EXPECT_EQ(RestingState(std::nullopt), "None");
    EXPECT_EQ(PositionText(49.6), "50");
}

TEST(CoverRecordTest, ReadsWhatItWritesAndNothingElse) {
    // The three records differ in what is known: a closing part run with its run time, a cover at
    // rest with position and tilt, and an opening run from an unknown place without a run time.
    CoverRecord run;
    run.Direction = -1;
    run.From = {51.0, {}};
    run.SentAtMs = 1765000000123;
    run.RunMs = 8200;
    run.PulseMs = 9000;
    CoverRecord rest;
    rest.From = {12.5, 100.0};
    CoverRecord full;
    full.Direction = 1;
    full.From = {{}, {}};
    full.SentAtMs = 5;
    full.PulseMs = 22000;
    for (const CoverRecord& record : {run, rest, full})
        EXPECT_EQ(ParseCoverRecord(CoverRecordText(record)), record)
            << CoverRecordText(record).data();
    // Each text is one step off a valid record: a field missing or too many, a position outside 0
    // to 100 or not a number, a resting record with a time, a zero pulse, a negative time, 9001
    // against a pulse of 9000, or an unknown first word.
    for (const char* bad : {"", "rest", "rest 50", "rest 101 -", "rest -1 -", "rest nan -",
                            "rest 50 - 7", "open 50 -", "open 50 - 5 0", "open 50 - 5 9000 9001",
                            "open 50 - -5 9000", "close 50 - 5 9000 100 1", "up 50 - 5 9000"})
        EXPECT_EQ(ParseCoverRecord(bad), std::nullopt) << bad;
}

// A relay comes back when it was on before, is off now and is not in the Never mask: 0x05 before
// and 0x01 now leave 0x04, and with 0x04 in Never only 0x01 is left. Relays that went on during
// the outage, as in the last row, are not touched.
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
