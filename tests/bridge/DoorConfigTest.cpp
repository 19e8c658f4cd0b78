// A garage door's keys read from a configuration text, with the file's line of each mistake,
// and the inverted input's entry as Home Assistant reads it.
#include "ConfigFile.h"
#include "Discovery.h"
#include "Exceptions.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QByteArray Head = "[card shed]\nhost = 10.0.0.5\n";

// An error in the keys leaves as an exception from ParseConfigText, before the card is looked at;
// the error test below catches it.
CardConfig ParseCard(const QByteArray& keys) {
    BridgeConfig config;
    ParseConfigText(Head + keys, QStringLiteral("bridge.conf"), config);
    EXPECT_EQ(config.Cards.size(), 1U);
    return config.Cards.front();
}

// The keys are out of order on purpose: cover3 comes before cover2, and cover2-press before the
// cover it belongs to. The word pulse is also accepted in capitals.
TEST(DoorConfigTest, ADoorWithItsTravelTimeAndItsOpenersCycle) {
    const CardConfig card = ParseCard("cover3 = 6 pulse 1s 20s\n"
                                      "cover2-press = reverse-closing\n"
                                      "cover2 = 5 PULSE 2s 1m\n"
                                      "cover2-closed = input on\n"
                                      "input = garage_door\n"
                                      "input-inverted = yes\n");
    ASSERT_EQ(card.Covers.size(), 2U);
    // The covers are ordered by number and not by their place in the text, so index 0 is cover 2.
    const CoverConfig& door = card.Covers[0];
    EXPECT_TRUE(door.IsPulse());
    EXPECT_EQ(door.OpenRelay, 5);
    EXPECT_EQ(door.Length, (PulseLength{2, TVM201PulseUnit::puSeconds}));
    // The unit is kept as written: 1m is one minute, not 60 seconds.
    EXPECT_EQ(door.Travel, (PulseLength{1, TVM201PulseUnit::puMinutes}));
    EXPECT_EQ(door.Press, CoverConfig::Presses::ReverseClosing);
    EXPECT_EQ(door.Closed, CoverConfig::ClosedInput::On);
    // Cover 3 has no press key and falls back to Cycle.
    EXPECT_EQ(card.Covers[1].Press, CoverConfig::Presses::Cycle);
    EXPECT_TRUE(card.InputInverted);
    // Without a travel time, as before: each command one press.
    const CardConfig plain = ParseCard("cover2 = 5 pulse 1s\n");
    EXPECT_FALSE(plain.Covers[0].Travel);
    EXPECT_FALSE(plain.InputInverted);
}

// Line counts from the start of the whole text, the two lines of Head included; Message is only a
// part of the expected error.
struct DoorErrorCase {
    QByteArray Keys;
    int Line;
    const char* Message;
};

class DoorConfigErrorTest : public ::testing::TestWithParam<DoorErrorCase> {};

// If nothing is thrown, error stays empty and both checks fail, so a mistake that is accepted does
// not pass unnoticed.
TEST_P(DoorConfigErrorTest, NamesTheLineAndTheMistake) {
    const DoorErrorCase& check = GetParam();
    QString error;
    try {
        ParseCard(check.Keys);
    } catch (const Exception& thrown) {
        error = QString::fromStdString(thrown.Message());
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("bridge.conf:%1: ").arg(check.Line)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(check.Message))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DoorConfigErrorTest,
    ::testing::Values(DoorErrorCase{"cover2 = 5 pulse\n", 3, "'RELAY pulse PRESS TRAVEL'"},
                      DoorErrorCase{"cover2 = 5 pulse 1s 15s 3\n", 3, "'RELAY pulse PRESS TRAVEL'"},
                      DoorErrorCase{"cover2 = 9 pulse 1s 15s\n", 3, "relay 9 does not exist"},
                      DoorErrorCase{"cover2 = 5 pulse 0s 15s\n", 3, "'0s' is no press length"},
                      DoorErrorCase{"cover2 = 5 pulse 1s 15d\n", 3, "'15d' is no travel time"},
                      DoorErrorCase{"cover2 = 5 pulse 1s 2h\n", 3, "at most 60m"},
                      DoorErrorCase{"cover2 = 5 pulse 2s 2s\n", 3, "must be longer than the press"},
                      DoorErrorCase{"cover2 = 5 pulse 1s 15s\ncover2-press = toggle\n", 4,
                                    "'cover2-press' must be cycle, reverse-closing or reverse"},
                      DoorErrorCase{"cover2-press = reverse\ncover2 = 5 pulse 1s\n", 3,
                                    "'cover2-press' needs a door with its travel time"},
                      DoorErrorCase{"cover1 = 1 2 20s\nrestore = last\ncover1-press = cycle\n", 5,
                                    "'cover1-press' needs a door with its travel time"},
                      DoorErrorCase{"input-inverted = maybe\n", 3,
                                    "'input-inverted' must be yes or no"}));

TEST(DoorConfigTest, TheInvertedInputsEntryAsHomeAssistantReadsIt) {
    CardConfig card = ParseCard("input = garage_door\ninput-inverted = yes\n");
    const TopicScheme topics(QStringLiteral("relvane"));
    // Plays Home Assistant's part for one reported state. It captures card by reference and builds
    // the entry anew on each call, so changing InputInverted further down takes effect at the next
    // call.
    const auto shown = [&](const QByteArray& reported) {
        const QJsonObject entry =
            QJsonDocument::fromJson(CardDiscovery{topics, "homeassistant", card}.Input({}).Payload)
                .object();
        EXPECT_EQ(entry["state_topic"].toString(), "relvane/shed/input");
        EXPECT_EQ(entry["device_class"].toString(), "garage_door");
        // A state is on when it is payload_on, off when it is payload_off, else left as it was.
        if (reported == entry["payload_on"].toString().toUtf8())
            return QStringLiteral("on");
        // A payload key missing from the entry reads as an empty string and matches neither ON nor
        // OFF; the result is then "unchanged" and the caller's check fails.
        if (reported == entry["payload_off"].toString().toUtf8())
            return QStringLiteral("off");
        return QStringLiteral("unchanged");
    };
    // The contact closes when the door does: the card reports ON, Home Assistant shows closed.
    EXPECT_EQ(shown("ON"), "off");
    // Inverted, the entry must carry payload_on as OFF and payload_off as ON, so a reported OFF
    // matches payload_on and shows as on, which for a garage door means open.
    EXPECT_EQ(shown("OFF"), "on");
    card.InputInverted = false;
    EXPECT_EQ(shown("ON"), "on");
    EXPECT_EQ(shown("OFF"), "off");
}

} // namespace
