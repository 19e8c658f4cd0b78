// vm201ctl against a slow card (vm201-sim --delay-ms) that reports statuses of its own between
// vm201ctl's commands and their answers: its input changes, another client switches a relay,
// a pulse ends. vm201ctl sends its commands only once the card's greeting has come; whatever
// the card reported before reading them reaches vm201ctl after its commands and before their
// answers. The printed state is the card's after the commands, or vm201ctl exits with 5.
#include "CardFrames.h"
#include "CtlProcess.h"
#include "SimCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <ostream>

namespace {

// What the simulator's log shows of one client: each frame in and out, in the order the card
// read or made them.
QStringList ClientLog(const QByteArray& log, int client) {
    const QByteArray prefix = "[" + QByteArray::number(client) + "] ";
    QStringList lines;
    for (const QByteArray& line : log.split('\n'))
        if (line.startsWith(prefix + "in ") || line.startsWith(prefix + "out "))
            lines.append(QString::fromLatin1(line.mid(prefix.size())));
    return lines;
}

// The statuses the card made for a client before it read that client's first command (its
// status requests aside): the greeting, and those it sent on its own account.
int StatusesBeforeFirstCommand(const QStringList& clientLog) {
    int statuses = 0;
    for (const QString& line : clientLog) {
        if (line.startsWith(QLatin1String("out 02 08 53")))
            ++statuses;
        else if (line.startsWith(QLatin1String("in ")) && !line.contains(StatusRequest()))
            return statuses;
    }
    return statuses;
}

enum class Unasked { InputChanges, AnotherClientsCommand, PulseEnds };

struct UnaskedCase {
    const char* Name;
    Unasked Source;
    QStringList Arguments;
    int RelaysOn;
    // The simulator's choices where the protocol leaves the card one.
    QStringList CardChoices = {};
};

void PrintTo(const UnaskedCase& row, std::ostream* out) {
    *out << row.Name;
}

class UnaskedStatuses : public ::testing::TestWithParam<UnaskedCase> {};

TEST_P(UnaskedStatuses, PrintTheStateAfterTheCommands) {
    const UnaskedCase& row = GetParam();
    // Long enough for the unasked statuses to be made before the commands are read; the log
    // shows whether they were.
    SimCard card(QStringList{"--delay-ms", "2500"} + row.CardChoices);
    // The other client: relay 4 on before vm201ctl comes.
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(other.waitForConnected(5000));
    const auto otherSends = [&](const QByteArray& frame) {
        const qsizetype before = card.Process().StandardError().count("[1] in ");
        other.write(frame);
        ASSERT_TRUE(WaitUntil([&] {
            return card.Process().StandardError().count("[1] in ") > before;
        })) << card.Process().StandardError().toStdString();
    };
    otherSends(FakeCard::Frame('O', {0x08}));

    CtlProcess ctl;
    ctl.Start(card.At(QStringList{"--json", "--timeout", "20"} + row.Arguments));
    ASSERT_TRUE(WaitUntil([&] { return card.Clients() == 2; }));
    int unasked = 0;
    switch (row.Source) {
    case Unasked::InputChanges:
        card.Console("input on");
        card.Console("input off");
        card.Console("input on");
        unasked = 3;
        break;
    case Unasked::AnotherClientsCommand:
        otherSends(FakeCard::Frame('T', {0x18}));
        unasked = 1;
        break;
    case Unasked::PulseEnds:
        // Relay 3 for a second: its start and its end, both before the commands are read.
        otherSends(FakeCard::Frame('P', {0x04, 1, 's'}));
        unasked = 2;
        break;
    }
    ASSERT_TRUE(ctl.WaitForExit(30000));
    const QStringList log = ClientLog(card.Process().StandardError(), 2);
    EXPECT_GE(StatusesBeforeFirstCommand(log), 1 + unasked)
        << "the unasked statuses should come between the commands and their answers:\n"
        << log.join('\n').toStdString();
    if (ctl.ExitStatus() == 5) {
        EXPECT_TRUE(ctl.StandardOutput().isEmpty());
        EXPECT_NE(ctl.StandardError(), QByteArray());
        return;
    }
    ASSERT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
    EXPECT_EQ(ctl.StandardOutput().count('\n'), 1);
    EXPECT_EQ(RelaysOnIn(ctl.StandardOutput()), row.RelaysOn) << ctl.StandardOutput().toStdString();
}

// Relay 4 is on before each; the other client toggles relays 4 and 5, the pulse is relay 3's.
INSTANTIATE_TEST_SUITE_P(
    SlowCard, UnaskedStatuses,
    ::testing::Values(
        UnaskedCase{"InputChangesOneCommand", Unasked::InputChanges, {"on", "1"}, 0x09},
        UnaskedCase{"InputChangesEightCommands",
                    Unasked::InputChanges,
                    {"on", "1", "2", "3", "4", "5", "6", "7", "8"},
                    0xFF},
        UnaskedCase{"InputChangesAllOff", Unasked::InputChanges, {"all-off"}, 0x00},
        UnaskedCase{"AnotherClientOneCommand", Unasked::AnotherClientsCommand, {"on", "1"}, 0x11},
        UnaskedCase{"AnotherClientOnTheSameRelays",
                    Unasked::AnotherClientsCommand,
                    {"toggle", "4", "5"},
                    0x08},
        UnaskedCase{"AnotherClientSeveralCommands",
                    Unasked::AnotherClientsCommand,
                    {"off", "1", "2", "4"},
                    0x10},
        UnaskedCase{"PulseEndsOneCommand", Unasked::PulseEnds, {"on", "1"}, 0x09},
        UnaskedCase{"PulseEndsSeveralCommands", Unasked::PulseEnds, {"on", "2", "3"}, 0x0E},
        UnaskedCase{"PulseEndsBeforeOurSwitchOff", Unasked::PulseEnds, {"off", "3", "4"}, 0x00},
        UnaskedCase{"FlaggedPulseEndsOneCommand",
                    Unasked::PulseEnds,
                    {"on", "1"},
                    0x09,
                    {"--pulse-sets-timer"}},
        UnaskedCase{"FlaggedPulseEndsBeforeOurSwitchOff",
                    Unasked::PulseEnds,
                    {"off", "3", "4"},
                    0x00,
                    {"--pulse-sets-timer"}},
        UnaskedCase{"AnotherClientThenAForceThatKeepsTheOthers",
                    Unasked::AnotherClientsCommand,
                    {"force", "2"},
                    0x12,
                    {"--force-keeps-others"}}),
    [](const auto& row) { return std::string(row.param.Name); });

// A card whose answer is no answer to what was sent: switch-on answered with nothing switched
// on, then the status request answered. vm201-sim never does that, so a raw fake card plays
// it. Both statuses may be the card's own; vm201ctl prints nothing and says why.
TEST(UnaskedStatuses, AnAnswerThatDoesNotFitTheCommandGetsNoStatePrinted) {
    FakeCard card;
    const QByteArray on1 = FakeCard::Frame('O', {0x01});
    const QByteArray request = FakeCard::Frame('R');
    CtlProcess ctl;
    ctl.Start({"-c", "127.0.0.1", "-p", QString::number(card.Port()), "--timeout", "1", "on", "1"});
    ASSERT_TRUE(card.WaitForClient());
    card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(card.WaitForBytes(static_cast<int>(on1.size() + request.size())));
    card.Send(FakeCard::StatusFrame(0x00));
    card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 5);
    EXPECT_TRUE(ctl.StandardOutput().isEmpty());
    // Its close is the fence behind its last frame.
    ASSERT_TRUE(card.WaitForClientGone());
    EXPECT_EQ(FramesIn(card.Received()), (QStringList{Hex(on1), Hex(request)}));
    EXPECT_TRUE(ctl.StandardError().contains(
        "within 1 second the card sent no status that surely shows its state after the commands"))
        << ctl.StandardError().toStdString();
}

} // namespace
