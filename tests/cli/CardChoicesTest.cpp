// vm201ctl against cards that differ where the protocol leaves the card a choice: vm201-sim in
// each of its behaviours (a pulse that flags its relay's timer, a force that keeps the other
// relays), and a fake card whose answers break what a command decides.
#include "CardFrames.h"
#include "CtlProcess.h"
#include "SimCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <array>
#include <ostream>
#include <vector>

namespace {

// The relays whose timer flag vm201ctl's printed JSON state shows, as a mask.
int TimersIn(const QByteArray& json) {
    const QJsonArray relays =
        QJsonDocument::fromJson(json).object()[QStringLiteral("relays")].toArray();
    int mask = 0;
    for (const QJsonValue& relay : relays)
        if (relay.toObject()[QStringLiteral("timer")].toBool())
            mask |= 1 << (relay.toObject()[QStringLiteral("number")].toInt() - 1);
    return mask;
}

struct SimBehaviour {
    const char* Name;
    QStringList Options;
    // Its column in CommandRow::Printed.
    size_t Column;
};

constexpr size_t SimBehaviours = 4;

const std::array<SimBehaviour, SimBehaviours> Behaviours{{
    {"Default", {}, 0},
    {"PulseSetsTimer", {"--pulse-sets-timer"}, 1},
    {"ForceKeepsOthers", {"--force-keeps-others"}, 2},
    {"Both", {"--pulse-sets-timer", "--force-keeps-others"}, 3},
}};

void PrintTo(const SimBehaviour& behaviour, std::ostream* out) {
    *out << behaviour.Name;
}

struct PrintedState {
    int RelaysOn;
    int Timers;
};

struct CommandRow {
    const char* Name;
    // Before it, relay 1 on and relay 2 pulsing for 45 minutes.
    bool BesideAPulse;
    QStringList Arguments;
    // The state printed, per behaviour: by default, with --pulse-sets-timer, with
    // --force-keeps-others, with both.
    std::array<PrintedState, SimBehaviours> Printed;
};

// Relay 2's pulse shows as its timer flag on a card that flags pulses.
const std::vector<CommandRow>& CommandRows() {
    static const std::vector<CommandRow> rows{
        {"PulseOf45Minutes",
         false,
         {"pulse", "2", "45m"},
         {{{0x02, 0}, {0x02, 0x02}, {0x02, 0}, {0x02, 0x02}}}},
        {"PulseOf2Hours",
         false,
         {"pulse", "8", "2h"},
         {{{0x80, 0}, {0x80, 0x80}, {0x80, 0}, {0x80, 0x80}}}},
        {"PulseOfARelayAlreadyOn",
         true,
         {"pulse", "1", "1h"},
         {{{0x03, 0}, {0x03, 0x03}, {0x03, 0}, {0x03, 0x03}}}},
        {"OnOfThePulsedRelay", true, {"on", "2"}, {{{0x03, 0}, {0x03, 0}, {0x03, 0}, {0x03, 0}}}},
        {"OffOfThePulsedRelay", true, {"off", "2"}, {{{0x01, 0}, {0x01, 0}, {0x01, 0}, {0x01, 0}}}},
        {"ToggleOfThePulsedRelay",
         true,
         {"toggle", "2"},
         {{{0x01, 0}, {0x01, 0}, {0x01, 0}, {0x01, 0}}}},
        {"OnOfAnotherRelay",
         true,
         {"on", "5"},
         {{{0x13, 0}, {0x13, 0x02}, {0x13, 0}, {0x13, 0x02}}}},
        {"ForceOfAnotherRelay",
         true,
         {"force", "3"},
         {{{0x04, 0}, {0x04, 0}, {0x07, 0}, {0x07, 0x02}}}},
        {"ForceOfThePulsedRelay",
         true,
         {"force", "2"},
         {{{0x02, 0}, {0x02, 0}, {0x03, 0}, {0x03, 0}}}},
        {"ForceOfTwoRelays",
         false,
         {"force", "3", "4"},
         {{{0x08, 0}, {0x08, 0}, {0x0C, 0}, {0x0C, 0}}}},
        {"TimerOnOfAnotherRelay",
         true,
         {"timer-on", "5"},
         {{{0x03, 0x10}, {0x03, 0x12}, {0x03, 0x10}, {0x03, 0x12}}}},
        {"TimerOffOfThePulsedRelay",
         true,
         {"timer-off", "2"},
         {{{0x03, 0}, {0x03, 0}, {0x03, 0}, {0x03, 0}}}},
        {"AllOff", true, {"all-off"}, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
        {"Status", true, {"status"}, {{{0x03, 0}, {0x03, 0x02}, {0x03, 0}, {0x03, 0x02}}}},
    };
    return rows;
}

class SimulatorChoices : public ::testing::TestWithParam<SimBehaviour> {};

// One simulator per behaviour; a client of the test's own puts the card into each row's state
// before vm201ctl comes, switching everything off and clearing the flags first (which ends any
// pulse).
TEST_P(SimulatorChoices, EveryCommandPrintsTheStateTheCardChose) {
    const size_t behaviour = GetParam().Column;
    SimCard card(GetParam().Options);
    QTcpSocket setter;
    setter.connectToHost(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(setter.waitForConnected(5000));
    const auto setterSends = [&](std::initializer_list<QByteArray> frames) {
        const qsizetype before = card.Process().StandardError().count("[1] in ");
        for (const QByteArray& frame : frames)
            setter.write(frame);
        const qsizetype sent = static_cast<qsizetype>(frames.size());
        ASSERT_TRUE(WaitUntil([&] {
            return card.Process().StandardError().count("[1] in ") >= before + sent;
        })) << card.Process().StandardError().toStdString();
    };

    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(row.Name);
        setterSends({FakeCard::Frame('F', {0xFF}), FakeCard::Frame('D', {0xFF})});
        if (row.BesideAPulse)
            setterSends({FakeCard::Frame('O', {0x01}), FakeCard::Frame('P', {0x02, 45, 'm'})});
        CtlProcess ctl;
        ASSERT_EQ(ctl.Run(card.At(QStringList{"--json"} + row.Arguments)), 0)
            << ctl.StandardError().toStdString();
        const QByteArray printed = ctl.StandardOutput();
        EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
        EXPECT_EQ(RelaysOnIn(printed), row.Printed[behaviour].RelaysOn) << printed.toStdString();
        EXPECT_EQ(TimersIn(printed), row.Printed[behaviour].Timers) << printed.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EachBehaviour, SimulatorChoices, ::testing::ValuesIn(Behaviours),
                         [](const auto& row) { return std::string(row.param.Name); });

// As a user types them, against a card that flags the timer of a running pulse.
TEST(SimulatorChoicesOutput, LongPulsesPrintTheStateOnACardThatFlagsThem) {
    SimCard card({"--pulse-sets-timer", "--name", "2=Heater", "--name", "8=Pump"});
    CtlProcess first;
    ASSERT_EQ(first.Run(card.At({"pulse", "2", "45m"})), 0) << first.StandardError().toStdString();
    EXPECT_TRUE(first.StandardOutput().contains("relay 2  on   timer  Heater\n"))
        << first.StandardOutput().toStdString();
    CtlProcess second;
    ASSERT_EQ(second.Run(card.At({"pulse", "8", "2h"})), 0) << second.StandardError().toStdString();
    EXPECT_TRUE(second.StandardOutput().contains("relay 2  on   timer  Heater\n"))
        << second.StandardOutput().toStdString();
    EXPECT_TRUE(second.StandardOutput().contains("relay 8  on   timer  Pump\n"))
        << second.StandardOutput().toStdString();
    EXPECT_TRUE(second.StandardError().isEmpty()) << second.StandardError().toStdString();
}

// A card that answers the command and the status request behind it with the same status, as a
// card does that sends nothing else meanwhile: whether that status is taken for the answer
// depends on what it shows of what the command decides.
struct AnswerRow {
    const char* Name;
    QStringList Arguments;
    // The status the card greets with.
    int RelaysOnBefore;
    int TimersBefore;
    // The status it answers both requests with.
    int RelaysOn;
    int Timers;
    // Exit status: 0 with that state printed, or 5 with nothing printed.
    int Exit;
};

void PrintTo(const AnswerRow& row, std::ostream* out) {
    *out << row.Name;
}

class CardAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(CardAnswers, AreHeldToWhatTheCommandDecides) {
    const AnswerRow& row = GetParam();
    FakeCard card;
    CtlProcess ctl;
    ctl.Start(QStringList{"-c", "127.0.0.1", "-p", QString::number(card.Port()), "--json",
                          "--timeout", "1"} +
              row.Arguments);
    ASSERT_TRUE(card.WaitForClient());
    card.Send(FakeCard::StatusFrame(row.RelaysOnBefore, row.TimersBefore));
    // The command and the status request behind it.
    const int commandBytes = row.Arguments.first() == QLatin1String("pulse") ? 8 : 6;
    ASSERT_TRUE(card.WaitForBytes(commandBytes + static_cast<int>(FakeCard::Frame('R').size())));
    card.Send(FakeCard::StatusFrame(row.RelaysOn, row.Timers));
    card.Send(FakeCard::StatusFrame(row.RelaysOn, row.Timers));
    ASSERT_TRUE(ctl.WaitForExit());
    ASSERT_EQ(ctl.ExitStatus(), row.Exit) << ctl.StandardError().toStdString();
    if (row.Exit != 0) {
        EXPECT_TRUE(ctl.StandardOutput().isEmpty()) << ctl.StandardOutput().toStdString();
        EXPECT_TRUE(ctl.StandardError().contains("no status that surely shows its state"))
            << ctl.StandardError().toStdString();
        return;
    }
    EXPECT_EQ(RelaysOnIn(ctl.StandardOutput()), row.RelaysOn);
    EXPECT_EQ(TimersIn(ctl.StandardOutput()), row.Timers);
}

INSTANTIATE_TEST_SUITE_P(
    FakeCard, CardAnswers,
    ::testing::Values(
        AnswerRow{"PulseWithItsTimerFlagged", {"pulse", "2", "45m"}, 0x00, 0x00, 0x02, 0x02, 0},
        AnswerRow{"PulseWithItsRelayLeftOff", {"pulse", "2", "45m"}, 0x00, 0x00, 0x00, 0x02, 5},
        AnswerRow{"SwitchThatClearsItsFlag", {"on", "2"}, 0x02, 0x02, 0x02, 0x00, 0},
        AnswerRow{"SwitchThatFlagsAnotherRelay", {"on", "1"}, 0x00, 0x00, 0x01, 0x10, 5},
        AnswerRow{"ForceThatKeepsTheOthers", {"force", "3"}, 0x01, 0x01, 0x05, 0x01, 0},
        AnswerRow{"ForceThatSwitchesTheOthersOff", {"force", "3"}, 0x01, 0x01, 0x04, 0x00, 0},
        AnswerRow{"ForceThatLeavesItsRelayOff", {"force", "3"}, 0x01, 0x00, 0x01, 0x00, 5},
        AnswerRow{
            "TimerCommandThatSwitchesItsRelay", {"timer-on", "3"}, 0x00, 0x00, 0x04, 0x04, 5}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
