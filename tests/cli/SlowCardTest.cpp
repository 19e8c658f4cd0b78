// vm201ctl against a card that answers every frame late (vm201-sim --delay-ms): the answers
// to the commands come long after the status request went out, and only the status that
// answers vm201ctl's own request is printed.
#include "CtlProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace
