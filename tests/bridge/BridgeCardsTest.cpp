#include "BridgeFixture.h"

#include "Packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class BridgeCardsTest : public BridgeFixture {
protected:
    // One simulated card "garden" behind the bridge, ready and announced.
    void StartGarden(const QStringList& simArguments = {}) {
        FGardenPort = StartSim(FGarden, simArguments);
        StartBridge(CardArgument("garden", FGardenPort) + QStringList{"--verbose"});
        FProbe = NewProbe();
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/garden/availability", "online"))
            << FBridge->Log().toStdString();
    }

    quint16 FGardenPort = 0;
    std::unique_ptr<SimProcess> FGarden;
    std::unique_ptr<MqttProbe> FProbe;
};

TEST_F(BridgeCardsTest, ANewSubscriberFindsStateNamesAndAvailabilityRetained) {
    StartGarden({"--name", "1=Lamp", "--name", "8=Pump", "--input-name", "Door"});
    // A client that comes later learns everything from the retained messages alone.
    MqttProbe late(FBroker.Port());
    ASSERT_TRUE(late.WaitReady());
    QMap<QString, QByteArray> expected{{"relvane/availability", "online"},
                                       {"relvane/garden/availability", "online"},
                                       {"relvane/garden/input", "OFF"},
                                       {"relvane/garden/input/name", "Door"}};
    for (int relay = 1; relay <= 8; ++relay) {
        const QString topic = QStringLiteral("relvane/garden/relay/%1").arg(relay);
        expected[topic] = "OFF";
        expected[topic + "/timer"] = "OFF";
        expected[topic + "/name"] = relay == 1   ? "Lamp"
                                    : relay == 8 ? "Pump"
                                                 : QByteArray("Relay ") + QByteArray::number(relay);
    }
    for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry)
        EXPECT_TRUE(late.WaitForLatest(entry.key(), entry.value(), 5000))
            << entry.key().toStdString();
    for (const MqttProbe::Message& message : late.Messages()) {
        if (expected.contains(message.Topic)) {
            EXPECT_TRUE(message.Retained) << message.Topic.toStdString();
        }
    }
    // Discovery entries are retained too: one switch per relay, the input and the connection.
    int entries = 0;
    for (const MqttProbe::Message& message : late.Messages())
        entries += message.Topic.startsWith("homeassistant/") && message.Retained ? 1 : 0;
    EXPECT_EQ(entries, 10);
    EXPECT_TRUE(late.WaitForLatest("relvane/garden/connection", "ready"));
}

TEST_F(BridgeCardsTest, CommandsSendTheirFrameAndTheStateFollowsTheCard) {
    StartGarden();
    struct Step {
        const char* Topic;
        QByteArray Payload;
        QByteArray Frame;
        const char* StateTopic;
        QByteArray State;
    };
    const Step steps[] = {
        {"relay/1/set", "on", FrameText('O', {0x01}), "relay/1", "ON"},
        {"relay/1/set", "TOGGLE", FrameText('T', {0x01}), "relay/1", "OFF"},
        {"relay/3/set", " On \n", FrameText('O', {0x04}), "relay/3", "ON"},
        {"relay/5/set", "ON", FrameText('O', {0x10}), "relay/5", "ON"},
        {"relay/5/set", "off", FrameText('F', {0x10}), "relay/5", "OFF"},
        {"all/set", "Off", FrameText('F', {0xFF}), "relay/3", "OFF"},
        {"relay/2/pulse", "1s", FrameText('P', {0x02, 1, 's'}), "relay/2", "ON"},
        {"relay/7/pulse", "2M", FrameText('P', {0x40, 2, 'm'}), "relay/7", "ON"},
        {"relay/6/pulse", "255h", FrameText('P', {0x20, 255, 'h'}), "relay/6", "ON"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.Topic) + " " + step.Payload.toStdString());
        const qsizetype before = Commands(FramesReceived(*FGarden)).size();
        const qsizetype seen = FProbe->Messages().size();
        FProbe->Publish(QStringLiteral("relvane/garden/") + step.Topic, step.Payload);
        ASSERT_TRUE(WaitUntil([&] { return Commands(FramesReceived(*FGarden)).size() > before; }));
        const QList<QByteArray> commands = Commands(FramesReceived(*FGarden));
        EXPECT_EQ(commands.size(), before + 1);
        EXPECT_EQ(commands.last(), step.Frame);
        // Among the messages since the command, not the latest: the one-second pulse may be
        // over, and its OFF published, by the time a loaded machine looks.
        EXPECT_TRUE(FProbe->WaitForAfter(seen, QStringLiteral("relvane/garden/") + step.StateTopic,
                                         step.State));
    }
    // The one-second pulse ends on the card, and the card's report of it is published.
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/garden/relay/2", "OFF", 5000));
    // So is a change of the input, which only the card knows of.
    FGarden->WriteToStandardInput("input on\n");
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/garden/input", "ON"));
}

TEST_F(BridgeCardsTest, BadPayloadsAndTopicsSendNothing) {
    StartGarden();
    const QList<std::pair<QString, QByteArray>> bad{
        {"relvane/garden/relay/1/set", "maybe"},
        {"relvane/garden/relay/1/set", ""},
        {"relvane/garden/relay/1/set", "1"},
        {"relvane/garden/relay/1/pulse", "0"},
        {"relvane/garden/relay/1/pulse", "256"},
        {"relvane/garden/relay/1/pulse", "5d"},
        {"relvane/garden/relay/1/pulse", "1.5"},
        {"relvane/garden/all/set", "ON"},
        {"relvane/garden/relay/9/set", "ON"},
        {"relvane/garden/relay/0/pulse", "5"},
        {"relvane/cellar/relay/1/set", "ON"},
        {"relvane/garden/relay/1/set", QByteArray(5000, 'O')},
    };
    const qsizetype before = Commands(FramesReceived(*FGarden)).size();
    for (const auto& [topic, payload] : bad)
        FProbe->Publish(topic, payload);
    // A good command behind them: once its frame is there, the bad ones have been handled.
    FProbe->Publish("relvane/garden/relay/4/set", "ON");
    const QByteArray good = FrameText('O', {0x08});
    ASSERT_TRUE(WaitUntil([&] { return Commands(FramesReceived(*FGarden)).contains(good); }));
    const QList<QByteArray> commands = Commands(FramesReceived(*FGarden));
    EXPECT_EQ(commands.mid(before), QList<QByteArray>{good});
    EXPECT_EQ(FBridge->Log().count("ignored"), bad.size()) << FBridge->Log().toStdString();
    EXPECT_TRUE(FProbe->MessagesOn("relvane/garden/relay/1").isEmpty() ||
                FProbe->Latest().value("relvane/garden/relay/1") == "OFF");
}

TEST_F(BridgeCardsTest, ARestartedCardGoesOfflineThenComesBackWithItsFreshState) {
    StartGarden();
    FProbe->Publish("relvane/garden/relay/1/set", "ON");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/garden/relay/1", "ON"));

    FGarden->Signal(SIGTERM);
    ASSERT_TRUE(FGarden->WaitForExit());
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/garden/availability", "offline"));
    // While the card is away a command is logged and goes nowhere.
    FProbe->Publish("relvane/garden/relay/2/set", "ON");
    EXPECT_TRUE(FBridge->WaitForLog("ignored relay 2 on: the card is not ready"));

    // The card comes back on the same port with all relays off: that is what gets published.
    FProbe->Clear();
    FGarden = std::make_unique<SimProcess>(
        QStringList{"--verbose", "--port", QString::number(FGardenPort), "--name", "1=Fresh"});
    ASSERT_EQ(FGarden->WaitForPort(), FGardenPort) << FGarden->StandardError().toStdString();
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/garden/availability", "online", 15000))
        << FBridge->Log().toStdString();
    EXPECT_EQ(FProbe->Latest().value("relvane/garden/relay/1"), "OFF");
    EXPECT_EQ(FProbe->Latest().value("relvane/garden/relay/1/name"), "Fresh");
    // Relay 2 stayed off: nothing new to publish, and the broker still holds its OFF.
    EXPECT_FALSE(FProbe->Latest().contains("relvane/garden/relay/2"));
    MqttProbe late(FBroker.Port());
    ASSERT_TRUE(late.WaitReady());
    EXPECT_EQ(late.Latest().value("relvane/garden/relay/2"), "OFF");
    // The state came before "online".
    const QList<MqttProbe::Message>& messages = FProbe->Messages();
    qsizetype relayAt = -1;
    qsizetype onlineAt = -1;
    for (qsizetype index = 0; index < messages.size(); ++index) {
        if (messages[index].Topic == "relvane/garden/relay/1")
            relayAt = index;
        if (messages[index].Topic == "relvane/garden/availability" &&
            messages[index].Payload == "online")
            onlineAt = index;
    }
    EXPECT_LT(relayAt, onlineAt);
    // The ignored command stayed ignored. A command behind "online" fences whatever the bridge
    // would have sent the card on its own once it was ready.
    FProbe->Publish("relvane/garden/relay/8/set", "ON");
    const QByteArray fence = FrameText('O', {0x80});
    ASSERT_TRUE(WaitUntil([&] { return Commands(FramesReceived(*FGarden)).contains(fence); }));
    EXPECT_EQ(Commands(FramesReceived(*FGarden)), QList<QByteArray>{fence});
}

// A card played by the test itself: it says only what the test tells it to.
class BridgeFakeCardTest : public BridgeFixture {
protected:
    void Greet() {
        ASSERT_TRUE(FCard.WaitForClient(10000)) << FBridge->Log().toStdString();
        for (int relay = 1; relay <= 8; ++relay)
            FCard.Send(FakeCard::NameFrame(relay, "Relay " + QByteArray::number(relay)));
        FCard.Send(FakeCard::NameFrame(9, "Input"));
        FCard.Send(FakeCard::StatusFrame(0));
    }

    FakeCard FCard;
};

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

TEST_F(BridgeFakeCardTest, StateComesOnlyFromTheCardsStatusAndOnlyWhenItChanges) {
    StartBridge(CardArgument("box", FCard.Port()));
    auto probe = NewProbe();
    Greet();
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/availability", "online"));

    probe->Publish("relvane/box/relay/1/set", "ON");
    // The command, and nothing else but the status request a session sends a card slow to
    // greet (the card greeted only once the probe was ready).
    ASSERT_TRUE(WaitUntil([&] { return FCard.CommandsButStatusRequests() == "O"; }));
    EXPECT_TRUE(FCard.Received().endsWith(FakeCard::Frame('O', {0x01})))
        << FCard.Received().toHex(' ').toStdString();
    // The card does not answer with relay 1 on but reports relay 2 on and timer 3: that is
    // what the broker gets.
    FCard.Send(FakeCard::StatusFrame(0x02, 0x04, 0));
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/relay/2", "ON"));
    EXPECT_TRUE(probe->WaitForLatest("relvane/box/relay/3/timer", "ON"));
    EXPECT_EQ(probe->Latest().value("relvane/box/relay/1"), "OFF");

    // The same status again changes nothing, so nothing is published; the input change
    // behind it is.
    const qsizetype relayTwoMessages = probe->MessagesOn("relvane/box/relay/2").size();
    FCard.Send(FakeCard::StatusFrame(0x02, 0x04, 0));
    FCard.Send(FakeCard::StatusFrame(0x02, 0x04, 1));
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/input", "ON"));
    EXPECT_EQ(probe->MessagesOn("relvane/box/relay/2").size(), relayTwoMessages);
}

TEST_F(BridgeFakeCardTest, DiscoveryDescribesEveryEntityAndFollowsANameChange) {
    StartBridge(CardArgument("box", FCard.Port()) + QStringList{"--discovery-prefix", "ha"});
    auto probe = NewProbe();
    Greet();
    const QString relayTopic = "ha/switch/relvane_box_3/config";
    const QString inputTopic = "ha/binary_sensor/relvane_box_input/config";
    ASSERT_TRUE(WaitUntil([&] { return probe->Latest().contains(inputTopic); }));
    ASSERT_TRUE(probe->Latest().contains(relayTopic));

    const QJsonObject relay = Json(probe->Latest().value(relayTopic));
    EXPECT_EQ(relay["name"].toString(), "Relay 3");
    EXPECT_EQ(relay["unique_id"].toString(), "relvane_box_3");
    EXPECT_EQ(relay["state_topic"].toString(), "relvane/box/relay/3");
    EXPECT_EQ(relay["command_topic"].toString(), "relvane/box/relay/3/set");
    EXPECT_EQ(relay["payload_on"].toString(), "ON");
    EXPECT_EQ(relay["payload_off"].toString(), "OFF");
    EXPECT_EQ(relay["availability_mode"].toString(), "all");
    EXPECT_EQ(relay["availability"].toArray(),
              (QJsonArray{QJsonObject{{"topic", "relvane/availability"}},
                          QJsonObject{{"topic", "relvane/box/availability"}}}));
    const QJsonObject device = relay["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"relvane_box"});
    EXPECT_EQ(device["model"].toString(), "VM201");
    EXPECT_TRUE(device["sw_version"].toString().startsWith("Relvane "));
    const QJsonObject input = Json(probe->Latest().value(inputTopic));
    EXPECT_EQ(input["name"].toString(), "Input");
    EXPECT_EQ(input["state_topic"].toString(), "relvane/box/input");
    EXPECT_FALSE(input.contains("command_topic"));

    // The card renames relay 3: its name topic and its entry change, the others stay.
    probe->Clear();
    FCard.Send(FakeCard::NameFrame(3, "Pump"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/relay/3/name", "Pump"));
    ASSERT_TRUE(WaitUntil([&] { return probe->Latest().contains(relayTopic); }));
    EXPECT_EQ(Json(probe->Latest().value(relayTopic))["name"].toString(), "Pump");
    EXPECT_FALSE(probe->Latest().contains("ha/switch/relvane_box_1/config"));

    // Home Assistant restarted: every entry again.
    probe->Clear();
    probe->Publish("ha/status", "online");
    ASSERT_TRUE(WaitUntil([&] { return probe->Latest().contains(inputTopic); }));
    for (int number = 1; number <= 8; ++number)
        EXPECT_TRUE(probe->Latest().contains(
            QStringLiteral("ha/switch/relvane_box_%1/config").arg(number)));
    EXPECT_EQ(Json(probe->Latest().value(relayTopic))["name"].toString(), "Pump");
}

TEST_F(BridgeFakeCardTest, NoDiscoveryMeansNoEntries) {
    StartBridge(CardArgument("box", FCard.Port()) + QStringList{"--no-discovery"});
    auto probe = NewProbe();
    Greet();
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/availability", "online"));
    probe->Publish("homeassistant/status", "online");
    // A command behind it as a barrier: once its frame is in, the status has been handled.
    probe->Publish("relvane/box/relay/1/set", "ON");
    ASSERT_TRUE(FCard.WaitForBytes(6));
    for (const MqttProbe::Message& message : probe->Messages())
        EXPECT_FALSE(message.Topic.startsWith("homeassistant/") &&
                     message.Topic != "homeassistant/status")
            << message.Topic.toStdString();
}

} // namespace
