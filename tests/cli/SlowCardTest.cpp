// vm201ctl against a card that answers every frame late (vm201-sim --delay-ms): the answers
// to the commands come long after the status request went out, and only the status that
// answers vm201ctl's own request is printed; watch --reconnect keeps a card that answers 7 s
// late, its greeting included, connected.
#include "CtlProcess.h"
#include "SimCard.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

TEST(SlowCard, EachCommandPrintsTheStateAnsweringItsOwnRequest) {
    const struct {
        QStringList Arguments;
        int RelaysOn;
    } commands[] = {
        {{"on", "1", "2", "3", "4", "5", "6", "7", "8"}, 0xFF},
        {{"all-off"}, 0x00},
        {{"on", "1", "3"}, 0x05},
        {{"toggle", "3", "4"}, 0x09},
        {{"status"}, 0x09},
    };
    // Later than the whole greeting wait and any fixed wait for answers would be.
    SimProcess simulator({"--delay-ms", "1500"});
    const quint16 port = simulator.WaitForPort();
    ASSERT_NE(port, 0) << simulator.StandardError().toStdString();
    for (const auto& command : commands) {
        SCOPED_TRACE(command.Arguments.join(' ').toStdString());
        CtlProcess ctl;
        ASSERT_EQ(ctl.Run(QStringList{"-c", "127.0.0.1", "-p", QString::number(port), "--json",
                                      "--timeout", "10"} +
                          command.Arguments),
                  0)
            << ctl.StandardError().toStdString();
        const QByteArray output = ctl.StandardOutput();
        EXPECT_EQ(output.count('\n'), 1);
        EXPECT_EQ(RelaysOnIn(output), command.RelaysOn) << output.toStdString();
    }
}

// Later than the least answer deadline, from the greeting on: the card becomes ready with its
// greeting, its state is printed, and its report of a change 7 s later still arrives on the
// same connection, with no word of a lost one. (The quiet interval's exchanges are the
// session's liveness tests, on their clock.)
TEST(SlowCard, WatchWithReconnectKeepsACardThatAnswers7SecondsLate) {
    SimCard simulator({"--delay-ms", "7000"});
    CtlProcess ctl;
    ctl.Start(simulator.At({"--reconnect", "watch"}));
    ASSERT_TRUE(ctl.WaitForOutputLines(1, 30000)) << ctl.StandardError().toStdString();
    simulator.Console("input on");
    ASSERT_TRUE(ctl.WaitForOutputLines(2, 30000)) << ctl.StandardOutput().toStdString();
    ctl.Signal(SIGTERM);
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 0);
    EXPECT_EQ(ctl.OutputLines(),
              (QStringList{"on: -  timer: -  input: off", "on: -  timer: -  input: on"}));
    EXPECT_TRUE(ctl.StandardError().isEmpty()) << ctl.StandardError().toStdString();
    EXPECT_EQ(simulator.Clients(), 1) << "connected once";
}

} // namespace
