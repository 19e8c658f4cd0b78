// Interlocks, covers, auto-off and restore through the real bridge, broker and vm201-sim. The
// card's own reports are read from the simulator's log ("out" status frames) or from a second
// client of the card, never from what the bridge published alone.
#include "BridgeFixture.h"

#include "CardSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>

namespace {

class BridgeRelayRulesTest : public BridgeFixture {
protected:
    // One simulated card "shed" with these keys, behind a bridge started from a file; waits
    // until the card is online.
    void StartShed(const QByteArray& keys) {
        FShedPort = StartSim(FShed);
        StartShedBridge(keys);
    }

    void StartShedBridge(const QByteArray& keys) {
        QFile file(FFolder.filePath("vm201-mqtt.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(FBroker.Port()) +
                   "\n\n[card shed]\nhost = 127.0.0.1\nport = " + QByteArray::number(FShedPort) +
                   "\n" + keys);
        file.close();
        FBridge =
            std::make_unique<BridgeProcess>(QStringList{"--config", file.fileName(), "--verbose"});
        if (!FProbe)
            FProbe = NewProbe();
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "online"))
            << FBridge->Log().toStdString();
    }

    // The relays the card reported on, status frame by status frame, from the simulator's log.
    QList<int> CardReports() {
        QList<int> reports;
        for (const QByteArray& line : FShed->StandardError().split('\n')) {
            const qsizetype at = line.indexOf("] out 02 08 53 ");
            if (at >= 0)
                reports.append(line.mid(at + 15, 2).toInt(nullptr, 16));
        }
        return reports;
    }

    qsizetype CommandCount() { return Commands(FramesReceived(*FShed)).size(); }

    // Waits for the frame among the commands the card got after the first `after`.
    bool WaitForCommand(const QByteArray& frame, qsizetype after = 0) {
        return WaitUntil(
            [&] { return Commands(FramesReceived(*FShed)).mid(after).contains(frame); }, 10000);
    }

    void Send(const QString& rest, const QByteArray& payload) {
        FProbe->Publish(QStringLiteral("relvane/shed/") + rest, payload);
    }

    QTemporaryDir FFolder;
    quint16 FShedPort = 0;
    std::unique_ptr<SimProcess> FShed;
    std::unique_ptr<MqttProbe> FProbe;
};

TEST_F(BridgeRelayRulesTest, AnInterlockedPairSwitchedFromMqttIsNeverOnTogether) {
    StartShed("interlock = 1 2\n");
    struct Step {
        const char* Topic;
        QByteArray Payload;
        // Relays 1 and 2 as the card reports them at the end.
        QByteArray Relay1;
        QByteArray Relay2;
    };
    const Step steps[] = {
        {"relay/1/set", "ON", "ON", "OFF"},     {"relay/2/set", "ON", "OFF", "ON"},
        {"relay/1/pulse", "20s", "ON", "OFF"},  {"relay/2/set", "TOGGLE", "OFF", "ON"},
        {"relay/1/set", "TOGGLE", "ON", "OFF"}, {"relay/1/set", "OFF", "OFF", "OFF"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.Topic) + " " + step.Payload.toStdString());
        Send(step.Topic, step.Payload);
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/1", step.Relay1));
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/2", step.Relay2));
    }
    // Every OFF of the partner came before the ON, and the card never reported both on.
    const QList<int> reports = CardReports();
    EXPECT_GE(reports.size(), 6);
    for (int relays : reports)
        EXPECT_NE(relays & 0x03, 0x03) << FShed->StandardError().toStdString();
    EXPECT_TRUE(FBridge->Log().contains("interlock: relay 2 waits until relay 1 is off"));
}

TEST_F(BridgeRelayRulesTest, ASecondRelayOfAGroupSwitchedByAnotherClientSwitchesTheGroupOff) {
    StartShed("interlock = 1 2 3\n");
    Send("relay/1/set", "ON");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/1", "ON"));
    // The window, or vm201ctl: another client of the same card.
    TCardSession other;
    other.SetHost("127.0.0.1");
    other.SetPort(FShedPort);
    other.Start();
    ASSERT_TRUE(WaitUntil([&] { return other.Ready(); }));
    other.SwitchOn(0x04);
    ASSERT_TRUE(WaitForCommand(FrameText('F', {0x07})));
    ASSERT_TRUE(WaitUntil([&] { return CardReports().last() == 0; }));
    // Relay 3 was OFF before: its ON first, or the OFF waited for could be the old one.
    EXPECT_TRUE(FProbe->WaitFor("relvane/shed/relay/3", "ON"));
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/3", "OFF"));
    EXPECT_EQ(FBridge->Log().count("were on together"), 1) << FBridge->Log().toStdString();
}

TEST_F(BridgeRelayRulesTest, AutoOffSendsThePulseAndOffStaysOff) {
    StartShed("relay6-auto-off = 10m\n");
    struct Step {
        QByteArray Payload;
        QByteArray Frame;
    };
    for (const Step& step :
         {Step{"ON", FrameText('P', {0x20, 10, 'm'})}, Step{"OFF", FrameText('F', {0x20})},
          Step{"TOGGLE", FrameText('P', {0x20, 10, 'm'})}}) {
        const qsizetype before = CommandCount();
        Send("relay/6/set", step.Payload);
        ASSERT_TRUE(WaitForCommand(step.Frame, before)) << step.Payload.toStdString();
        ASSERT_TRUE(
            FProbe->WaitForLatest("relvane/shed/relay/6", step.Payload == "OFF" ? "OFF" : "ON"));
    }
}

TEST_F(BridgeRelayRulesTest, ATwoRelayCoverRunsItsRelaysAsPulsesAndStops) {
    // A travel long enough that a stop sent at half of it arrives well before the end even on
    // a loaded machine: the estimate runs on the bridge's real clock.
    StartShed("cover1 = 1 2 4s\n");
    Send("cover/1/set", "CLOSE");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x02, 6, 's'})));
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "closing"));
    // The card ends the pulse; a full run makes the position known.
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "closed", 20000));
    EXPECT_EQ(FProbe->Latest().value("relvane/shed/cover/1/position"), "0");

    qsizetype before = CommandCount();
    Send("cover/1/set", "OPEN");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x01, 6, 's'}), before));
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "opening"));
    // Half of the travel on the real clock (the estimate itself is tested on a manual one).
    QElapsedTimer running;
    running.start();
    WaitUntil([&] { return running.elapsed() >= 2000; }, 3000);
    Send("cover/1/set", "stop");
    ASSERT_TRUE(WaitForCommand(FrameText('F', {0x01}), before));
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"))
        << FBridge->Log().toStdString();
    const int stoppedAt = FProbe->Latest().value("relvane/shed/cover/1/position").toInt();
    EXPECT_GE(stoppedAt, 40);
    EXPECT_LT(stoppedAt, 100);

    before = CommandCount();
    Send("cover/1/position/set", "0");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x02, 6, 's'}), before));
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "closed", 20000));
    // Retained: a bridge started later keeps the position.
    MqttProbe late(FBroker.Port(), "relvane/shed/cover/#");
    ASSERT_TRUE(late.WaitReady());
    EXPECT_EQ(late.Latest().value("relvane/shed/cover/1/position"), "0");
    EXPECT_EQ(late.Latest().value("relvane/shed/cover/1"), "closed");
}

TEST_F(BridgeRelayRulesTest, TheCardStopsTheMotorWhenTheBridgeDiesMidTravel) {
    StartShed("cover1 = 1 2 2s\n");
    TCardSession watcher;
    watcher.SetHost("127.0.0.1");
    watcher.SetPort(FShedPort);
    watcher.Start();
    ASSERT_TRUE(WaitUntil([&] { return watcher.Ready(); }));
    Send("cover/1/set", "OPEN");
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "opening"));
    FBridge->Signal(SIGKILL);
    ASSERT_TRUE(FBridge->WaitForExit());
    // The card reports to each client on a connection of its own: the watcher's report may
    // come after the bridge's "opening".
    ASSERT_TRUE(WaitUntil([&] { return watcher.Card().Relays().GetRelay(0)->Powered(); }));
    // The pulse's end on the card switches the motor off, with nobody asking.
    EXPECT_TRUE(WaitUntil([&] { return !watcher.Card().Relays().GetRelay(0)->Powered(); }, 10000));
}

TEST_F(BridgeRelayRulesTest, APulseCoverTakesItsClosedStateFromTheInput) {
    StartShed("cover2 = 5 pulse 1s\ncover2-closed = input on\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/2", "open"));
    FShed->WriteToStandardInput("input on\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/2", "closed"));
    // A press on a closed door would open it.
    Send("cover/2/set", "CLOSE");
    ASSERT_TRUE(FBridge->WaitForLog("cover 2 is closed already"));
    const qsizetype before = CommandCount();
    Send("cover/2/set", "OPEN");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x10, 1, 's'}), before));
    EXPECT_EQ(Commands(FramesReceived(*FShed)).mid(before).size(), 1);
    FShed->WriteToStandardInput("input off\n");
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/2", "open"));
}

TEST_F(BridgeRelayRulesTest, CoverEntriesAsHomeAssistantReadsThem) {
    StartShed("cover1 = 1 2 25s\ncover1-class = blind\ncover1-tilt = 1.5s\n"
              "cover2 = 5 pulse 1s\ncover2-class = garage\ncover3 = 6 pulse 1s\n"
              "cover3-closed = input off\n");
    MqttProbe late(FBroker.Port(), "homeassistant/#");
    ASSERT_TRUE(late.WaitReady());
    QMap<QString, QJsonObject> entries;
    for (const MqttProbe::Message& message : late.Messages()) {
        if (message.Retained && !message.Payload.isEmpty())
            entries[message.Topic] = QJsonDocument::fromJson(message.Payload).object();
    }
    for (const char* gone : {"switch/relvane_shed_1", "switch/relvane_shed_2",
                             "switch/relvane_shed_5", "switch/relvane_shed_6"})
        EXPECT_FALSE(entries.contains(QStringLiteral("homeassistant/%1/config").arg(gone)));
    const QJsonObject shutter = entries.value("homeassistant/cover/relvane_shed_cover1/config");
    EXPECT_EQ(shutter["command_topic"].toString(), "relvane/shed/cover/1/set");
    EXPECT_EQ(shutter["state_topic"].toString(), "relvane/shed/cover/1");
    EXPECT_EQ(shutter["position_topic"].toString(), "relvane/shed/cover/1/position");
    EXPECT_EQ(shutter["set_position_topic"].toString(), "relvane/shed/cover/1/position/set");
    EXPECT_EQ(shutter["state_stopped"].toString(), "stopped");
    EXPECT_EQ(shutter["payload_stop"].toString(), "STOP");
    EXPECT_EQ(shutter["position_open"].toInt(), 100);
    EXPECT_EQ(shutter["unique_id"].toString(), "relvane_shed_cover1");
    EXPECT_EQ(shutter["device_class"].toString(), "blind");
    EXPECT_EQ(shutter["tilt_command_topic"].toString(), "relvane/shed/cover/1/tilt/set");
    EXPECT_EQ(shutter["tilt_status_topic"].toString(), "relvane/shed/cover/1/tilt");
    EXPECT_EQ(shutter["tilt_min"].toInt(), 0);
    EXPECT_EQ(shutter["tilt_max"].toInt(), 100);
    const QJsonObject door = entries.value("homeassistant/cover/relvane_shed_cover2/config");
    EXPECT_TRUE(door["optimistic"].toBool());
    EXPECT_FALSE(door.contains("state_topic"));
    EXPECT_FALSE(door.contains("position_topic"));
    EXPECT_EQ(door["device_class"].toString(), "garage");
    EXPECT_FALSE(door.contains("tilt_command_topic"));
    const QJsonObject gate = entries.value("homeassistant/cover/relvane_shed_cover3/config");
    EXPECT_FALSE(gate["optimistic"].toBool());
    EXPECT_EQ(gate["state_topic"].toString(), "relvane/shed/cover/3");
    EXPECT_EQ(gate["state_closed"].toString(), "closed");
    EXPECT_FALSE(gate.contains("device_class"));
}

struct RestoreCase {
    const char* Name;
    QByteArray Keys;
    // The commands after the card restarted.
    QList<QByteArray> Frames;
};

void PrintTo(const RestoreCase& row, std::ostream* out) {
    *out << row.Name;
}

class BridgeRestoreTest : public BridgeRelayRulesTest,
                          public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(BridgeRestoreTest, AfterASimulatorRestartWithRelaysOn) {
    const RestoreCase& check = GetParam();
    StartShed(check.Keys);
    Send("relay/3/set", "ON");
    Send("relay/4/pulse", "100");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/3", "ON"));
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/relay/4", "ON"));
    FShed->Signal(SIGKILL);
    ASSERT_TRUE(FShed->WaitForExit());
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "offline"));
    FShed = std::make_unique<SimProcess>(
        QStringList{"--verbose", "--port", QString::number(FShedPort)});
    ASSERT_EQ(FShed->WaitForPort(), FShedPort);
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "online", 15000));
    // A command behind whatever the bridge sent on its own fences it.
    Send("relay/8/set", "ON");
    const QByteArray fence = FrameText('O', {0x80});
    ASSERT_TRUE(WaitForCommand(fence));
    EXPECT_EQ(Commands(FramesReceived(*FShed)), check.Frames + QList<QByteArray>{fence})
        << FBridge->Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeRestoreTest,
    ::testing::Values(RestoreCase{"NothingByDefault", "", {}},
                      // Relay 4 was a pulse: never restarted.
                      RestoreCase{"Last", "restore = last\n", {FrameText('O', {0x04})}},
                      RestoreCase{"LastWithAutoOff",
                                  "restore = last\nrelay3-auto-off = 1h\n",
                                  {FrameText('P', {0x04, 1, 'h'})}}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
