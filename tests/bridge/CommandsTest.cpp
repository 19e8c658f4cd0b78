/*
 * Checks how an incoming MQTT message becomes a command: TopicScheme turns the topic into a
 * CommandTopic, and ParseCommand joins that with the payload to give either a CardCommand or a
 * refusal text. The cover parsers follow the same pattern for a number or a refusal. The text
 * written to the log is checked too, for payloads, commands and frames, including the masking of a
 * password frame. The tests share no state, since each builds its own scheme, topic or command, so
 * they can run in any order.
 */
#include "Commands.h"
#include "Topics.h"

#include <gtest/gtest.h>

namespace {

using Kind = TopicScheme::CommandKind;

TEST(CommandTopicTest, ReadsEveryCommandTopicAndNothingElse) {
    // This prefix has two levels, so the parser cannot assume that the card's name is the second
    // part of a topic; the next test uses a prefix of one level.
    const TopicScheme topics(QStringLiteral("home/relvane"));
    struct Case {
        const char* Topic;
        bool IsCommand;
        const char* Card;
        Kind What;
        // Counts from 1 to 8, and is 0 for an "all" topic, which names no single relay. Rows that
        // are no command leave this and the two fields above unread.
        int Relay;
    };
    // The refused rows sit just outside the rules: 0 and 9 beside the range 1 to 8, "01" for a
    // second spelling of relay 1, a part too few or too many, and a capital letter in the card's
    // name. "home/relvanex" begins with the prefix as text, so it is refused only if the prefix is
    // compared as whole levels.
    const Case cases[] = {
        {"home/relvane/garden/relay/1/set", true, "garden", Kind::RelaySet, 1},
        {"home/relvane/garden/relay/8/pulse", true, "garden", Kind::RelayPulse, 8},
        {"home/relvane/kitchen_2/all/set", true, "kitchen_2", Kind::AllSet, 0},
        {"home/relvane/garden/relay/0/set", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/relay/9/set", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/relay/01/set", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/relay/1", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/relay/1/timer", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/relay/1/set/x", false, "", Kind::RelaySet, 0},
        {"home/relvane/garden/all/pulse", false, "", Kind::RelaySet, 0},
        {"home/relvane/Garden/relay/1/set", false, "", Kind::RelaySet, 0},
        {"home/relvane/availability", false, "", Kind::RelaySet, 0},
        {"other/garden/relay/1/set", false, "", Kind::RelaySet, 0},
        {"home/relvanex/garden/relay/1/set", false, "", Kind::RelaySet, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Topic);
        const auto command = topics.ParseCommandTopic(QString::fromLatin1(test.Topic));
        // Ends the whole test at the first wrong row, so the rows after it are not tried in that
        // run.
        ASSERT_EQ(command.has_value(), test.IsCommand);
        if (!command)
            continue;
        EXPECT_EQ(command->Card, QString::fromLatin1(test.Card));
        EXPECT_EQ(command->Kind, test.What);
        EXPECT_EQ(command->Relay, test.Relay);
    }
}

TEST(CommandTopicTest, StateAndCommandTopicsFollowTheScheme) {
    const TopicScheme topics(QStringLiteral("relvane"));
    EXPECT_EQ(topics.BridgeAvailability(), "relvane/availability");
    EXPECT_EQ(topics.CardAvailability("a"), "relvane/a/availability");
    EXPECT_EQ(topics.Relay("a", 3), "relvane/a/relay/3");
    EXPECT_EQ(topics.RelayTimer("a", 3), "relvane/a/relay/3/timer");
    EXPECT_EQ(topics.RelayName("a", 3), "relvane/a/relay/3/name");
    EXPECT_EQ(topics.Input("a"), "relvane/a/input");
    EXPECT_EQ(topics.InputName("a"), "relvane/a/input/name");
    // Every command topic the scheme names is one its subscriptions bring and it reads back.
    for (const QString& topic :
         {topics.RelaySet("a", 3), topics.RelayPulse("a", 3), topics.AllSet("a"),
          topics.CoverSet("a", 2), topics.CoverPositionSet("a", 2), topics.CoverTiltSet("a", 2)})
        EXPECT_TRUE(topics.ParseCommandTopic(topic).has_value()) << topic.toStdString();
    EXPECT_EQ(topics.Cover("a", 2), "relvane/a/cover/2");
    EXPECT_EQ(topics.CoverPosition("a", 2), "relvane/a/cover/2/position");
    EXPECT_EQ(topics.CoverTilt("a", 2), "relvane/a/cover/2/tilt");
    EXPECT_EQ(topics.ParseCommandTopic("relvane/a/cover/2/position/set")->Kind,
              TopicScheme::CommandKind::CoverPosition);
    EXPECT_EQ(topics.ParseCommandTopic("relvane/a/cover/2/tilt/set")->Kind,
              TopicScheme::CommandKind::CoverTilt);
    // Near misses of the cover topics: a state topic without its final "set", a cover number out
    // of range, an unknown last word, and a part after the "set".
    for (const char* notCommand :
         {"relvane/a/cover/2", "relvane/a/cover/9/set", "relvane/a/cover/2/position",
          "relvane/a/cover/2/stop", "relvane/a/cover/2/tilt", "relvane/a/cover/2/tilt/set/x"})
        EXPECT_FALSE(topics.ParseCommandTopic(notCommand).has_value()) << notCommand;
    // The comparison includes the order of the list. Each "+" stands for exactly one level, so
    // "relvane/+/relay/+/set" also brings "relvane/a/relay/9/set", and it is left to
    // ParseCommandTopic to refuse that one.
    EXPECT_EQ(topics.CommandSubscriptions(),
              QStringList({"relvane/+/relay/+/set", "relvane/+/relay/+/pulse", "relvane/+/all/set",
                           "relvane/+/cover/+/set", "relvane/+/cover/+/position/set",
                           "relvane/+/cover/+/tilt/set"}));
    EXPECT_EQ(topics.Connection("a"), "relvane/a/connection");
}

struct PayloadCase {
    Kind What;
    int Relay;
    QByteArray Payload;
    bool Valid;
    CardCommand::Action Action;
    // One bit for each relay, relay n being bit n - 1: relay 3 gives 0x04, relay 8 gives 0x80, and
    // all eight give 0xFF.
    uint8_t Mask;
    // Compared only when the action is a pulse, as is the unit; in other rows both are fillers.
    int Length;
    TVM201PulseUnit Unit;
};

class CommandPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(CommandPayloadTest, GivesTheCommandOrARefusal) {
    const PayloadCase& test = GetParam();
    // Filled in by hand, so a failure here points at the payload rules and not at the reading of
    // topics.
    TopicScheme::CommandTopic topic;
    topic.Card = QStringLiteral("a");
    topic.Kind = test.What;
    topic.Relay = test.Relay;
    const auto result = ParseCommand(topic, test.Payload);
    // Has to be fatal: with the wrong alternative in the variant, the std::get calls below would
    // throw instead of reporting a plain mismatch.
    ASSERT_EQ(std::holds_alternative<CardCommand>(result), test.Valid);
    if (!test.Valid) {
        EXPECT_FALSE(std::get<QString>(result).isEmpty());
        return;
    }
    const CardCommand& command = std::get<CardCommand>(result);
    EXPECT_EQ(command.What, test.Action);
    EXPECT_EQ(command.Mask, test.Mask);
    if (test.Action == CardCommand::Action::Pulse) {
        EXPECT_EQ(command.PulseLength, test.Length);
        EXPECT_EQ(command.PulseUnit, test.Unit);
    }
}

using A = CardCommand::Action;
using U = TVM201PulseUnit;
// Switch words are taken in any case and with white space around them, but not inside. A pulse is
// 1 to 255 with an optional s, m or h directly after the number, and seconds without one, so "10m"
// is ten minutes and "5 s" is refused. An "all" topic accepts OFF alone. The payload with a zero
// byte gives its length of 3, because a plain literal would end at that byte and pass as "ON".
INSTANTIATE_TEST_SUITE_P(
    Payloads, CommandPayloadTest,
    ::testing::Values(
        PayloadCase{Kind::RelaySet, 1, "ON", true, A::SwitchOn, 0x01, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 8, "off", true, A::SwitchOff, 0x80, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, "ToGgLe", true, A::Toggle, 0x04, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, " on\n", true, A::SwitchOn, 0x04, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, "", false, A::SwitchOn, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, "1", false, A::SwitchOn, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, "true", false, A::SwitchOn, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, "O N", false, A::SwitchOn, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelaySet, 3, QByteArray("ON\0", 3), false, A::SwitchOn, 0, 0,
                    U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "1", true, A::Pulse, 0x02, 1, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "255s", true, A::Pulse, 0x02, 255, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "10m", true, A::Pulse, 0x02, 10, U::puMinutes},
        PayloadCase{Kind::RelayPulse, 2, "2H", true, A::Pulse, 0x02, 2, U::puHours},
        PayloadCase{Kind::RelayPulse, 2, "007s", true, A::Pulse, 0x02, 7, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "0", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "256", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "1000", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "-5", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "5d", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "s", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "5 s", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "0x10", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::RelayPulse, 2, "ON", false, A::Pulse, 0, 0, U::puSeconds},
        PayloadCase{Kind::AllSet, 0, "OFF", true, A::SwitchOff, 0xFF, 0, U::puSeconds},
        PayloadCase{Kind::AllSet, 0, "off", true, A::SwitchOff, 0xFF, 0, U::puSeconds},
        PayloadCase{Kind::AllSet, 0, "ON", false, A::SwitchOff, 0, 0, U::puSeconds},
        PayloadCase{Kind::AllSet, 0, "TOGGLE", false, A::SwitchOff, 0, 0, U::puSeconds}));

TEST(PayloadForLogTest, KeepsHostileBytesOnOneShortLine) {
    EXPECT_EQ(PayloadForLog("ON"), "'ON'");
    // The length of 7 keeps the zero byte and what follows it. The quote and the backslash are
    // escaped too, so neither can be mistaken for the closing quote or for an escape that the log
    // itself wrote.
    EXPECT_EQ(PayloadForLog(QByteArray("a\nb\0'\\\xff", 7)), "'a\\x0ab\\x00\\x27\\x5c\\xff'");
    // A long payload is cut, but its full size is still told at the end.
    const QString longOne = PayloadForLog(QByteArray(1000, 'x'));
    EXPECT_FALSE(longOne.contains(QLatin1Char('\n')));
    EXPECT_LT(longOne.size(), 80);
    EXPECT_TRUE(longOne.endsWith("(1000 bytes)"));
}

TEST(CardCommandTest, DescribesItselfForTheLog) {
    CardCommand command;
    command.What = A::Pulse;
    command.Mask = 0x04;
    command.PulseLength = 10;
    command.PulseUnit = U::puMinutes;
    EXPECT_EQ(command.Describe(), "relay 3 pulse 10m");
    // The pulse's length and unit are still set from above, so this also shows that only a pulse
    // prints them.
    command.What = A::SwitchOff;
    command.Mask = 0xFF;
    EXPECT_EQ(command.Describe(), "all relays off");
}

} // namespace

#include "FrameText.h"

namespace {

TEST(FrameForLogTest, ShowsFramesButNeverThePassword) {
    // The second byte counts the whole frame, 6 here. The fifth makes the sum of the bytes up to
    // and including it zero modulo 256: 02 + 06 + 4F + 01 is 58, and 58 + A8 is 100 in hex.
    EXPECT_EQ(FrameForLog(MakeFrame('O', {0x01})), "02 06 4F 01 A8 03");
    const TVM201Packet user = MakeFrame('U', {'a', 'd', 'm', 'i', 'n', 0, 0, 0, 0});
    EXPECT_EQ(FrameForLog(user), QString::fromStdString(user.ToString()).trimmed());
    // Ten bytes are masked: the nine of data and the checksum, which is computed from them and
    // would give away their sum. The padding zeros are masked as well, so the password's length
    // does not show.
    const QString password = FrameForLog(MakeFrame('W', {'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0}));
    EXPECT_EQ(password, "02 0E 57 ** ** ** ** ** ** ** ** ** ** 03");
}

} // namespace

#include "CoverCommands.h"

namespace {

TEST(CoverPayloadTest, PositionsAndTiltsAreWholeNumbers0To100) {
    // Both parsers must keep the same signature, since the list takes the type of its elements
    // from them.
    for (const auto parse : {&ParseCoverPosition, &ParseCoverTilt}) {
        for (const auto& [payload, value] : {std::pair{"0", 0}, std::pair{"100", 100},
                                             std::pair{" 42\n", 42}, std::pair{"007", 7}})
            EXPECT_EQ(std::get<int>(parse(payload)), value) << payload;
        // Signs, fractions, exponents, units and hex are refused, and so is a digit outside ASCII.
        // The last number is too large even for 64 bits, so an overflow must end in a refusal and
        // not wrap into the range.
        for (const char* payload :
             {"", "101", "-1", "+5", "4.5", "50%", "1e2", "٣", "0x10", "99999999999999999999"})
            EXPECT_TRUE(std::holds_alternative<QString>(parse(payload))) << payload;
    }
}

} // namespace
