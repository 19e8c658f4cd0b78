#pragma once

#include "BridgeProcess.h"
#include "BrokerProcess.h"
#include "FakeCard.h"
#include "MqttProbe.h"
#include "Packet.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>
#include <vector>

// A frame as the simulator's verbose log writes it.
inline QByteArray FrameText(char command, const std::vector<uint8_t>& data) {
    return QByteArray::fromStdString(MakeFrame(static_cast<uint8_t>(command), data).ToString())
        .trimmed();
}

// Everything but status requests, which the session may send on its own.
inline QList<QByteArray> Commands(const QList<QByteArray>& frames) {
    QList<QByteArray> commands;
    for (const QByteArray& frame : frames) {
        if (!frame.startsWith("02 05 52"))
            commands.append(frame);
    }
    return commands;
}

// A broker, simulated cards and the bridge, each a real process of its own, and the test's
// MQTT client (the probe) subscribed to everything.
class BridgeFixture : public ::testing::Test {
protected:
    explicit BridgeFixture(BrokerProcess::Persistence persistence = {})
        : FBroker({}, persistence) {}

    void SetUp() override { ASSERT_TRUE(FBroker.Start()) << FBroker.Log().toStdString(); }

    // A vm201-sim with --verbose (its log shows every frame it gets) and these arguments;
    // returns its port.
    quint16 StartSim(std::unique_ptr<SimProcess>& sim, const QStringList& arguments = {}) {
        sim = std::make_unique<SimProcess>(QStringList{"--verbose"} + arguments);
        const quint16 port = sim->WaitForPort();
        EXPECT_NE(port, 0) << sim->StandardError().toStdString();
        return port;
    }

    QStringList BrokerArguments() const {
        return {"--broker", QStringLiteral("127.0.0.1:%1").arg(FBroker.Port())};
    }

    static QStringList CardArgument(const QString& name, quint16 port) {
        return {"--card", QStringLiteral("%1=127.0.0.1:%2").arg(name).arg(port)};
    }

    void StartBridge(const QStringList& arguments) {
        FBridge = std::make_unique<BridgeProcess>(BrokerArguments() + arguments);
    }

    std::unique_ptr<MqttProbe> NewProbe() {
        auto probe = std::make_unique<MqttProbe>(FBroker.Port());
        EXPECT_TRUE(probe->WaitReady());
        return probe;
    }

    // The frames a simulator received, in its log's words ("in  02 06 4F 01 A8 03").
    static QList<QByteArray> FramesReceived(SimProcess& sim) {
        QList<QByteArray> frames;
        for (const QString& frame : sim.LoggedFramesIn())
            frames.append(frame.trimmed().toLatin1());
        return frames;
    }

    BrokerProcess FBroker;
    std::unique_ptr<BridgeProcess> FBridge;
};
