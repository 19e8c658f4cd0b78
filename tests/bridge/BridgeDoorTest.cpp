// A garage door on relay 5 of a vm201-sim card through the real bridge and broker: the presses
// are read from the simulator's log of the frames it got, the door's state from the broker, and
// the closed contact is the simulator's input, set on its standard input.
#include "BridgeFixture.h"

#include "CardSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

class BridgeDoorTest : public BridgeFixture {
protected:
    static constexpr const char* DoorTopic = "relvane/shed/cover/2";

    // Card "shed" with these keys, behind a bridge started from a file; waits until the card is
    // online and the door's state (the input is off: open) is out.
    void StartDoor(const QByteArray& keys) {
        FShedPort = StartSim(FShed);
        QFile file(FFolder.filePath("vm201-mqtt.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(FBroker.Port()) +
                   "\n\n[card shed]\nhost = 127.0.0.1\nport = " + QByteArray::number(FShedPort) +
                   "\ncover2-closed = input on\ninput = garage_door\n" + keys);
        file.close();
        FBridge =
            std::make_unique<BridgeProcess>(QStringList{"--config", file.fileName(), "--verbose"});
        FProbe = NewProbe();
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "online"))
            << FBridge->Log().toStdString();
        ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "open"));
    }

    // The door's contact: on while it is closed.
    void SetContact(bool closed) {
        FShed->WriteToStandardInput(closed ? "input on\n" : "input off\n");
    }

    // The presses of relay 5 (1 s) the card got, and whether it got anything else.
    qsizetype DoorPresses() {
        const QList<QByteArray> commands = Commands(FramesReceived(*FShed));
        const QByteArray press = FrameText('P', {0x10, 1, 's'});
        EXPECT_EQ(commands.count(press), commands.size()) << FShed->StandardError().toStdString();
        return commands.count(press);
    }

    bool WaitForPresses(qsizetype count) {
        return WaitUntil([&] { return DoorPresses() >= count; }, 20000) && DoorPresses() == count;
    }

    void Send(const QByteArray& payload) {
        FProbe->Publish(QStringLiteral("relvane/shed/cover/2/set"), payload);
    }

    // A refused command's log line; the fence that nothing was pressed for it.
    void ExpectRefused(const QByteArray& payload, const QByteArray& reason) {
        const qsizetype presses = DoorPresses();
        Send(payload);
        ASSERT_TRUE(FBridge->WaitForLog(reason)) << FBridge->Log().toStdString();
        EXPECT_EQ(DoorPresses(), presses);
    }

    QTemporaryDir FFolder;
    quint16 FShedPort = 0;
    std::unique_ptr<SimProcess> FShed;
    std::unique_ptr<MqttProbe> FProbe;
};

TEST_F(BridgeDoorTest, StopPressesOnlyAMovingDoorAndTheInputEndsAClosing) {
    StartDoor("cover2 = 5 pulse 1s 4s\n");
    SetContact(true);
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "closed"));
    // Home Assistant keeps Stop enabled on a closed door: it must not start it.
    ExpectRefused("STOP", "cover 2 is not moving");
    ExpectRefused("CLOSE", "cover 2 is closed already");
    qsizetype before = FProbe->Messages().size();
    Send("OPEN");
    ASSERT_TRUE(WaitForPresses(1));
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "opening"));
    SetContact(false);
    // The travel time over, open.
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "open", 20000));
    before = FProbe->Messages().size();
    Send("CLOSE");
    ASSERT_TRUE(WaitForPresses(2));
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "closing"));
    // The contact closes: closed at once, whatever the estimate.
    SetContact(true);
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "closed"));
    EXPECT_FALSE(FBridge->Log().contains("ended without the input saying closed"))
        << FBridge->Log().toStdString();
}

TEST_F(BridgeDoorTest, OpenAndCloseFromEveryStateWithTheOpenersPresses) {
    // Long enough that the door is still moving whatever the machine's pace.
    StartDoor("cover2 = 5 pulse 1s 120s\n");
    qsizetype before = FProbe->Messages().size();
    Send("CLOSE");
    ASSERT_TRUE(WaitForPresses(1));
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "closing"));
    // OPEN while closing: a press stops it, the next one opens it.
    before = FProbe->Messages().size();
    Send("OPEN");
    ASSERT_TRUE(WaitForPresses(3));
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "open"));
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "opening"));
    // Stopped part way, then closed from there: one press each.
    Send("STOP");
    ASSERT_TRUE(WaitForPresses(4));
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "open"));
    before = FProbe->Messages().size();
    Send("CLOSE");
    ASSERT_TRUE(WaitForPresses(5));
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "closing"));
    SetContact(true);
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "closed"));
    // Each press went out once the card had reported the one before on and over again.
    const QByteArray press = "in  " + FrameText('P', {0x10, 1, 's'});
    int pressesSeen = 0;
    bool onSeen = false;
    bool overSeen = true;
    for (const QByteArray& line : FShed->StandardError().split('\n')) {
        if (line.contains(press)) {
            EXPECT_TRUE(overSeen) << "press " << pressesSeen + 1;
            ++pressesSeen;
            onSeen = overSeen = false;
        } else if (const qsizetype at = line.indexOf("] out 02 08 53 "); at >= 0) {
            const bool relayOn = line.mid(at + 15, 2).toInt(nullptr, 16) & 0x10;
            onSeen = onSeen || relayOn;
            overSeen = overSeen || (onSeen && !relayOn);
        }
    }
    EXPECT_EQ(pressesSeen, 5) << FShed->StandardError().toStdString();
}

TEST_F(BridgeDoorTest, APressByAnotherClientOfTheCardCounts) {
    StartDoor("cover2 = 5 pulse 1s 120s\n");
    // The window, or vm201ctl, presses the door's relay itself.
    TCardSession other;
    other.SetHost("127.0.0.1");
    other.SetPort(FShedPort);
    other.Start();
    ASSERT_TRUE(WaitUntil([&] { return other.Ready(); }));
    qsizetype before = FProbe->Messages().size();
    other.Pulse(0x10, 1, TVM201PulseUnit::puSeconds);
    ASSERT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "closing"));
    ASSERT_TRUE(WaitForPresses(1));
    // The bridge's STOP presses the moving door once more.
    before = FProbe->Messages().size();
    Send("STOP");
    ASSERT_TRUE(WaitForPresses(2));
    EXPECT_TRUE(FProbe->WaitForAfter(before, DoorTopic, "open"));
}

TEST_F(BridgeDoorTest, TheInvertedInputAsHomeAssistantReadsIt) {
    StartDoor("cover2 = 5 pulse 1s 15s\ninput-inverted = yes\n");
    SetContact(true);
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/input", "ON"));
    ASSERT_TRUE(FProbe->WaitForLatest(DoorTopic, "closed"));
    MqttProbe late(FBroker.Port(), "homeassistant/#");
    ASSERT_TRUE(late.WaitReady());
    QJsonObject input;
    QJsonObject door;
    for (const MqttProbe::Message& message : late.Messages()) {
        if (message.Topic == "homeassistant/binary_sensor/relvane_shed_input/config")
            input = QJsonDocument::fromJson(message.Payload).object();
        if (message.Topic == "homeassistant/cover/relvane_shed_cover2/config")
            door = QJsonDocument::fromJson(message.Payload).object();
    }
    // Home Assistant takes the state topic's payload as on when it is payload_on.
    const QByteArray reported = FProbe->Latest().value(input["state_topic"].toString());
    EXPECT_EQ(reported, "ON");
    EXPECT_EQ(input["payload_off"].toString().toUtf8(), reported);
    EXPECT_EQ(input["payload_on"].toString(), "OFF");
    EXPECT_EQ(input["device_class"].toString(), "garage_door");
    // The door's entry reads the states the bridge publishes.
    EXPECT_EQ(door["state_topic"].toString(), DoorTopic);
    EXPECT_EQ(door["state_opening"].toString(), "opening");
    EXPECT_EQ(door["state_closing"].toString(), "closing");
    EXPECT_EQ(FProbe->Latest().value(DoorTopic), door["state_closed"].toString().toUtf8());
}

} // namespace
