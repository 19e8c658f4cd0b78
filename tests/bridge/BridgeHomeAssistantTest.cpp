/*
 * Runs the real bridge against a real broker and simulated cards and checks what a Home Assistant
 * client would meet: the retained discovery entries, the command topics they name, and the
 * availability and connection texts. A test sets up the bridge through arguments or a written
 * configuration file, waits on the probe until a topic shows the expected payload, and then
 * compares the entries with the frames the simulator logged. Checks that something was not sent
 * mean something only after such a wait, so the order of waiting, clearing the probe and acting
 * matters throughout. Changed configurations are tried both by a new bridge process and by SIGHUP
 * to a running one.
 */
#include "BridgeFixture.h"

#include "Packet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>

namespace {

// A payload that is not a JSON object gives an empty object, so a missing or broken entry shows up
// as empty strings in the comparisons and not as a crash.
QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// The bridge as Home Assistant sees it: its discovery entries, its connection topic, its
// configuration file read again on SIGHUP.
class BridgeHomeAssistantTest : public BridgeFixture {
protected:
    // Writes the configuration file (a [broker] section for the test's broker first) and
    // returns its name.
    QString WriteConfig(const QByteArray& cards, const QByteArray& brokerExtra = {}) {
        // Each call truncates and rewrites the same path, which is what lets a test change the
        // file under a running bridge and then send SIGHUP. The file is closed when the function
        // returns, so the whole text is on disk before the caller's next step.
        QFile file(FFolder.filePath("vm201-mqtt.conf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // brokerExtra has to come before the cards: a key belongs to the section heading above it,
        // so after them it would land in the last card's section.
        file.write("[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(FBroker.Port()) +
                   "\n" + brokerExtra + "\n" + cards);
        return file.fileName();
    }

    // With no extra keys a section takes four lines, the last one blank. The SIGHUP test with the
    // broken file expects an error at a fixed line number, so a change of layout here or in
    // WriteConfig moves that number.
    static QByteArray CardSection(const char* name, quint16 port, const QByteArray& extra = {}) {
        return QByteArray("[card ") + name +
               "]\nhost = 127.0.0.1\nport = " + QByteArray::number(port) + "\n" + extra + "\n";
    }

    // Discovery entries on the broker now (a fresh subscriber's view), by topic.
    QMap<QString, QJsonObject> RetainedEntries() {
        // It takes a new client each time, because a broker marks a message as retained when it
        // hands it to a new subscription; a probe subscribed earlier gets the same entry as an
        // ordinary message.
        MqttProbe late(FBroker.Port(), "homeassistant/#");
        EXPECT_TRUE(late.WaitReady());
        // The retained messages come before the probe's own message that made it ready.
        QMap<QString, QJsonObject> entries;
        for (const MqttProbe::Message& message : late.Messages()) {
            // The retained flag leaves out anything published while the probe is connecting, and
            // an empty payload is a clearing, not an entry.
            if (message.Retained && !message.Payload.isEmpty())
                entries[message.Topic] = Json(message.Payload);
        }
        return entries;
    }

    QTemporaryDir FFolder;
};

// Both bridges serve the same card under the same name, so the prefix is all that can keep their
// topics, unique ids and devices apart.
TEST_F(BridgeHomeAssistantTest, TwoBridgesWithDifferentPrefixesAndOneCardNameKeepApart) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    BridgeProcess houseA(BrokerArguments() + CardArgument("garage", port) +
                         QStringList{"--prefix", "houseA"});
    BridgeProcess houseB(BrokerArguments() + CardArgument("garage", port) +
                         QStringList{"--prefix", "houseB"});
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("houseA/garage/availability", "online"));
    ASSERT_TRUE(probe->WaitForLatest("houseB/garage/availability", "online"));

    QMap<QString, QSet<QString>> topicsOf;
    QMap<QString, QSet<QString>> idsOf;
    QMap<QString, QSet<QString>> devicesOf;
    const auto entries = RetainedEntries();
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        // An entry is assigned to its bridge by the first topic in its availability list, which is
        // the bridge's own (houseA/availability) and not the card's.
        const QString bridge =
            entry->value("availability").toArray()[0].toObject()["topic"].toString();
        topicsOf[bridge].insert(entry.key());
        idsOf[bridge].insert(entry->value("unique_id").toString());
        for (const QJsonValue& id : entry->value("device").toObject()["identifiers"].toArray())
            devicesOf[bridge].insert(id.toString());
    }
    // QMap returns its keys sorted, so the comparison with a list in fixed order holds whichever
    // bridge published first.
    ASSERT_EQ(topicsOf.keys(), QStringList({"houseA/availability", "houseB/availability"}));
    for (const QString& bridge : topicsOf.keys()) {
        // Ten entries are eight relays, the input and the connection sensor. If both bridges used
        // one discovery topic, the later entry would replace the earlier and one group would fall
        // short of 10. Ten ids in a set also mean no id is used twice, and one identifier means
        // all ten hang on a single device.
        EXPECT_EQ(topicsOf[bridge].size(), 10) << bridge.toStdString();
        EXPECT_EQ(idsOf[bridge].size(), 10) << bridge.toStdString();
        EXPECT_EQ(devicesOf[bridge].size(), 1) << bridge.toStdString();
    }
    EXPECT_FALSE(topicsOf["houseA/availability"].intersects(topicsOf["houseB/availability"]));
    EXPECT_FALSE(idsOf["houseA/availability"].intersects(idsOf["houseB/availability"]));
    EXPECT_FALSE(devicesOf["houseA/availability"].intersects(devicesOf["houseB/availability"]));
}

TEST_F(BridgeHomeAssistantTest, EachKindsEntryDrivesTheRelayThroughItsCommandTopic) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    // Seven relays get a kind each and relay 8 gets none, so one card covers every case in the
    // table below as well as the absence of an entry.
    StartBridge({"--config", WriteConfig(CardSection("box", port,
                                                     "name = Garden shed\narea = Garden\n"
                                                     "relay1 = light\nrelay2 = button 1s\n"
                                                     "relay3 = lock\nrelay4 = valve\n"
                                                     "relay5 = siren\nrelay6 = fan\n"
                                                     "relay7 = switch\nrelay8 = none\n"
                                                     "relay2-name = Door opener\n"
                                                     "input = door\n"))});
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/availability", "online"))
        << FBridge->Log().toStdString();
    struct KindCase {
        int Relay;
        const char* Component;
        // The entry's field holding what Home Assistant sends to switch on (lock, open, press).
        const char* OnField;
        QByteArray Frame;
    };
    // The first data byte is the relay's bit, 1 shifted left by the relay number less one: relay 3
    // gives 0x04, relay 7 gives 0x40. The button differs from the rest: its 1s setting makes it a
    // pulse frame with the length and unit after the bit.
    const KindCase cases[] = {
        {1, "light", "payload_on", FrameText('O', {0x01})},
        {2, "button", "payload_press", FrameText('P', {0x02, 1, 's'})},
        {3, "lock", "payload_lock", FrameText('O', {0x04})},
        {4, "valve", "payload_open", FrameText('O', {0x08})},
        {5, "siren", "payload_on", FrameText('O', {0x10})},
        {6, "fan", "payload_on", FrameText('O', {0x20})},
        {7, "switch", "payload_on", FrameText('O', {0x40})},
    };
    const auto entries = RetainedEntries();
    for (const KindCase& test : cases) {
        SCOPED_TRACE(test.Component);
        const QString topic = QStringLiteral("homeassistant/%1/relvane_box_%2/config")
                                  .arg(test.Component)
                                  .arg(test.Relay);
        ASSERT_TRUE(entries.contains(topic)) << topic.toStdString();
        const QJsonObject entry = entries[topic];
        EXPECT_EQ(entry["device"].toObject()["suggested_area"].toString(), "Garden");
        // Counted before publishing, so that mid(before) below is just what this case caused.
        // Status requests are filtered out by Commands, as the session may send them at any moment
        // and would upset the count.
        const qsizetype before = Commands(FramesReceived(*sim)).size();
        // Topic and payload are both taken from the entry, as Home Assistant would do, so a wrong
        // field in the entry fails here even if the bridge's own topics work.
        probe->Publish(entry["command_topic"].toString(), entry[test.OnField].toString().toUtf8());
        ASSERT_TRUE(WaitUntil([&] { return Commands(FramesReceived(*sim)).size() > before; }));
        EXPECT_EQ(Commands(FramesReceived(*sim)).mid(before), QList<QByteArray>{test.Frame});
        // The state payload is ON for each kind that names a state topic, lock and valve included,
        // whatever word their command field is called by.
        if (entry.contains("state_topic")) {
            EXPECT_TRUE(probe->WaitForLatest(entry["state_topic"].toString(), "ON"));
        }
    }
    // The button's press is a pulse: the card ends it by itself.
    EXPECT_TRUE(probe->WaitForLatest("relvane/box/relay/2", "OFF", 5000));
    EXPECT_EQ(entries["homeassistant/button/relvane_box_2/config"]["name"].toString(),
              "Door opener");
    EXPECT_EQ(
        entries["homeassistant/binary_sensor/relvane_box_input/config"]["device_class"].toString(),
        "door");
    for (const QString& topic : entries.keys())
        EXPECT_FALSE(topic.contains("relvane_box_8")) << topic.toStdString();
}

// The first bridge exists only to fill the broker with retained messages. Each later step starts a
// new bridge with a changed file, which has to find and clear what its predecessor left.
TEST_F(BridgeHomeAssistantTest, AChangedKindARemovedCardAndDiscoveryOffClearWhatTheyLeave) {
    std::unique_ptr<SimProcess> garden;
    std::unique_ptr<SimProcess> cellar;
    const quint16 gardenPort = StartSim(garden);
    const quint16 cellarPort = StartSim(cellar);
    {
        BridgeProcess first(
            {"--config", WriteConfig(CardSection("garden", gardenPort, "relay1 = light\n") +
                                     CardSection("cellar", cellarPort))});
        auto probe = NewProbe();
        ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", "online"));
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
        ASSERT_TRUE(RetainedEntries().contains("homeassistant/light/relvane_garden_1/config"));
        // Bridge and probe are both gone at the end of this block; what the steps start from is
        // what the broker retained.
        first.Signal(SIGTERM);
        ASSERT_TRUE(first.WaitForExit());
    }
    // Gone lists topics that must be emptied, Kept those a new subscriber must still find filled.
    struct Step {
        const char* Label;
        QByteArray Config;
        QStringList Gone;
        QStringList Kept;
    };
    // The steps build on each other and cannot be reordered: the switch entry for relay 1 that the
    // second step clears is the one the first step created. A removed card loses its own topics
    // too, while a relay that is not exposed, or discovery turned off, loses only the discovery
    // entries and keeps its state topics.
    const Step steps[] = {
        {"relay 1 back to a switch, cellar removed",
         CardSection("garden", gardenPort),
         {"homeassistant/light/relvane_garden_1/config",
          "homeassistant/switch/relvane_cellar_1/config",
          "homeassistant/sensor/relvane_cellar_connection/config", "relvane/cellar/availability",
          "relvane/cellar/connection", "relvane/cellar/relay/1", "relvane/cellar/input/name"},
         {"homeassistant/switch/relvane_garden_1/config", "relvane/garden/relay/1"}},
        {"relay 1 not exposed",
         CardSection("garden", gardenPort, "relay1 = none\n"),
         {"homeassistant/switch/relvane_garden_1/config"},
         {"homeassistant/switch/relvane_garden_2/config", "relvane/garden/relay/1"}},
        {"discovery off",
         "[card garden]\nhost = 127.0.0.1\nport = " + QByteArray::number(gardenPort) + "\n",
         {"homeassistant/switch/relvane_garden_2/config",
          "homeassistant/binary_sensor/relvane_garden_input/config",
          "homeassistant/sensor/relvane_garden_connection/config"},
         {"relvane/garden/relay/1", "relvane/garden/availability"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Label);
        // The setting belongs to the [broker] section, so it is passed separately from the cards.
        // It is chosen by the label's text: whoever rewords that label must change it here as
        // well, or the step runs with discovery on.
        const QByteArray extra =
            QByteArray(step.Label) == "discovery off" ? "discovery = no\n" : QByteArray();
        // Subscribed before the bridge starts: the leftovers first, then their clearing.
        auto watcher = NewProbe();
        BridgeProcess bridge({"--config", WriteConfig(step.Config, extra)});
        // An empty retained message is how MQTT removes a retained one. Only a client already
        // subscribed sees it, hence the watcher; a later subscriber would get nothing at all.
        for (const QString& topic : step.Gone)
            EXPECT_TRUE(watcher->WaitForLatest(topic, "")) << topic.toStdString();
        ASSERT_TRUE(bridge.WaitForLog("cleared")) << bridge.Log().toStdString();
        // A card ready only after the clean-up gets its entries then; its online follows them.
        ASSERT_TRUE(watcher->WaitForLatest("relvane/garden/availability", "online"))
            << bridge.Log().toStdString();
        // A second, new client shows what is really retained, where the watcher also remembers
        // passing messages. A topic that is not there reads as empty and fails the check.
        MqttProbe late(FBroker.Port());
        ASSERT_TRUE(late.WaitReady());
        for (const QString& topic : step.Kept)
            EXPECT_FALSE(late.Latest().value(topic).isEmpty()) << topic.toStdString();
        // Waited for, so that two bridges with different configurations never publish to the same
        // topics at once.
        bridge.Signal(SIGTERM);
        ASSERT_TRUE(bridge.WaitForExit());
    }
}

TEST_F(BridgeHomeAssistantTest, ACardNeverReachedAppearsUnavailableWithItsReason) {
    const RefusingPort away;
    StartBridge(CardArgument("away", away.Port()));
    auto probe = NewProbe();
    // The text after "waiting " depends on the system's reason, so only its start is compared.
    ASSERT_TRUE(WaitUntil([&] {
        return probe->Latest().value("relvane/away/connection").startsWith("waiting ");
    })) << FBridge->Log().toStdString();
    // Availability goes out after the connection text (the bridge's order), so it is waited for.
    EXPECT_TRUE(probe->WaitForLatest("relvane/away/availability", "offline"));
    // The entries follow once the bridge has looked at what the broker holds (a bounded wait).
    ASSERT_TRUE(WaitUntil(
        [&] {
            return probe->Latest().contains("homeassistant/sensor/relvane_away_connection/config");
        },
        10000));
    // The connection sensor's entry, waited for above, is the last one out, so the full set of ten
    // can be counted now.
    const auto entries = RetainedEntries();
    EXPECT_EQ(entries.size(), 10);
    // Neither the card nor the broker has a name for this relay, so the entry falls back on its
    // number.
    const QJsonObject relay = entries["homeassistant/switch/relvane_away_1/config"];
    EXPECT_EQ(relay["name"].toString(), "Relay 1");
    const QJsonObject connection = entries["homeassistant/sensor/relvane_away_connection/config"];
    EXPECT_EQ(connection["state_topic"].toString(), "relvane/away/connection");
    EXPECT_EQ(connection["entity_category"].toString(), "diagnostic");
    // Nothing about the card's state was made up.
    EXPECT_FALSE(probe->Latest().contains("relvane/away/relay/1"));
    EXPECT_FALSE(probe->Latest().contains("relvane/away/relay/1/name"));
}

TEST_F(BridgeHomeAssistantTest, EntriesKeepTheCardsNamesAcrossABridgeRestart) {
    const QString entryTopic = "homeassistant/switch/relvane_garden_1/config";
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim, {"--name", "1=Lamp"});
    // A card reached at start: its entries go out once, with the card's own names. Reached
    // before the broker is, here: a card still greeting when the bridge has looked at the broker
    // gets entries with the names the broker holds first, and the card's names after.
    FBroker.Stop();
    StartBridge(CardArgument("garden", port));
    ASSERT_TRUE(FBridge->WaitForLog("card garden: ready")) << FBridge->Log().toStdString();
    // Excluding the line break keeps the match within one log line; otherwise the start of one
    // message could pair with the end of another.
    static const QRegularExpression brokerRetry(QStringLiteral("broker: [^\n]*; next attempt in"));
    // A logged retry shows that the bridge has already failed to reach the broker, so the card was
    // ready first, as this test needs.
    ASSERT_TRUE(WaitUntil([&] { return QString::fromUtf8(FBridge->Log()).contains(brokerRetry); }))
        << FBridge->Log().toStdString();
    // Held while the broker comes back, so that the probe is there before the bridge is.
    FBridge->Signal(SIGSTOP);
    // The bridge was given the broker's port on its command line, so the restarted broker has to
    // be found on that same port.
    ASSERT_TRUE(FBroker.Start());
    auto probe = NewProbe();
    FBridge->Signal(SIGCONT);
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"))
        << FBridge->Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return probe->Latest().contains(entryTopic); }));
    ASSERT_TRUE(FBridge->WaitForLog("broker: connected"));
    // A fence: the entries of the connection come before this command's state.
    probe->Publish("relvane/garden/relay/2/set", "ON");
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/relay/2", "ON"));
    // Exactly one: an entry sent first with a fallback name and again with the card's own would
    // make two messages, even though the last one would look right.
    ASSERT_EQ(probe->MessagesOn(entryTopic).size(), 1);
    EXPECT_EQ(Json(probe->Latest().value(entryTopic))["name"].toString(), "Lamp");

    // The card is away when the bridge starts again: the names the broker holds stay.
    FBridge->Signal(SIGTERM);
    // The bridge goes first and the card after it, so the bridge never sees the card leave. The
    // probe is cleared once both have exited, leaving the next bridge's messages to be waited for.
    ASSERT_TRUE(FBridge->WaitForExit());
    sim->Signal(SIGTERM);
    ASSERT_TRUE(sim->WaitForExit());
    probe->Clear();
    StartBridge(CardArgument("garden", port));
    ASSERT_TRUE(WaitUntil([&] {
        return probe->Latest().value("relvane/garden/connection").startsWith("waiting");
    })) << FBridge->Log().toStdString();
    // The connection sensor's entry goes out last.
    ASSERT_TRUE(WaitUntil([&] {
        return probe->Latest().contains("homeassistant/sensor/relvane_garden_connection/config");
    })) << FBridge->Log().toStdString();
    // The new process has not reached the card, so "Lamp" can only have come from what the broker
    // retained. Relay 2 was given no name and keeps its numbered one.
    EXPECT_EQ(Json(probe->Latest().value(entryTopic))["name"].toString(), "Lamp");
    EXPECT_EQ(Json(probe->Latest().value("homeassistant/switch/relvane_garden_2/config"))["name"]
                  .toString(),
              "Relay 2");
}

TEST_F(BridgeHomeAssistantTest, ARefusedSignInIsShownOnTheConnectionTopic) {
    std::unique_ptr<SimProcess> sim;
    // Built directly because StartSim passes no standard input, and here the simulator reads its
    // password from it ("-").
    sim = std::make_unique<SimProcess>(
        QStringList{"--verbose", "--user", "admin", "--password-file", "-"}, "right\n");
    const quint16 port = sim->WaitForPort();
    ASSERT_NE(port, 0);
    QFile password(FFolder.filePath("box.password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("wrong\n");
    password.close();
    StartBridge(CardArgument("box", port) + QStringList{"--card-user", "box=admin",
                                                        "--card-password-file",
                                                        "box=" + password.fileName()});
    auto probe = NewProbe();
    // The availability goes out after the connection, as a message of its own.
    ASSERT_TRUE(WaitUntil([&] {
        return probe->Latest().value("relvane/box/connection").startsWith("stopped: ") &&
               probe->Latest().value("relvane/box/availability") == "offline";
    })) << FBridge->Log().toStdString();
    // "stopped: " is 9 characters long, so a longer text means that a reason follows it.
    EXPECT_GT(probe->Latest().value("relvane/box/connection").size(), 9);
    // The topic is readable by every client of the broker, so the password tried must not appear
    // in the reason.
    EXPECT_FALSE(probe->Latest().value("relvane/box/connection").contains("wrong"));
}

TEST_F(BridgeHomeAssistantTest, SighupAddsACardWithoutDroppingAnotherAndABadFileChangesNothing) {
    std::unique_ptr<SimProcess> garden;
    std::unique_ptr<SimProcess> cellar;
    const quint16 gardenPort = StartSim(garden);
    const quint16 cellarPort = StartSim(cellar);
    const QString config = WriteConfig(CardSection("garden", gardenPort));
    StartBridge({"--config", config});
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));

    probe->Clear();
    WriteConfig(CardSection("garden", gardenPort) + CardSection("cellar", cellarPort));
    FBridge->Signal(SIGHUP);
    ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", "online"))
        << FBridge->Log().toStdString();
    // With the probe cleared before the reload, any message here would mean garden had been
    // dropped or announced again. The wait for cellar's online comes first, so the reload has
    // taken effect by now.
    EXPECT_TRUE(probe->MessagesOn("relvane/garden/availability").isEmpty());
    // The log covers the whole run, so the one match is the connection made at the start.
    EXPECT_EQ(FBridge->Log().count("card garden: connecting"), 1);
    EXPECT_TRUE(RetainedEntries().contains("homeassistant/switch/relvane_cellar_1/config"));

    // A mistake: logged with its file and line, and both cards carry on.
    WriteConfig(CardSection("garden", gardenPort) + "[card cellar\n");
    FBridge->Signal(SIGHUP);
    ASSERT_TRUE(FBridge->WaitForLog("the running configuration stays"));
    EXPECT_TRUE(FBridge->Log().contains(config.toUtf8() + ":9: a section heading must end"))
        << FBridge->Log().toStdString();
    EXPECT_EQ(FBridge->Process().state(), QProcess::Running);
    // The broken file has no usable cellar section, so a command that still reaches cellar shows
    // that the earlier configuration is in force.
    probe->Publish("relvane/cellar/relay/1/set", "ON");
    EXPECT_TRUE(probe->WaitForLatest("relvane/cellar/relay/1", "ON"));
    EXPECT_TRUE(probe->MessagesOn("relvane/garden/availability").isEmpty());

    // The card taken out again goes offline; its retained topics are cleared after that.
    WriteConfig(CardSection("garden", gardenPort));
    FBridge->Signal(SIGHUP);
    // The clearing follows closely and replaces offline as the latest value, so the message itself
    // is waited for here, and the empty value after it.
    ASSERT_TRUE(probe->WaitFor("relvane/cellar/availability", "offline"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", ""));
    EXPECT_TRUE(probe->WaitForLatest("homeassistant/switch/relvane_cellar_1/config", ""));
    EXPECT_TRUE(probe->MessagesOn("relvane/garden/availability").isEmpty());
}

TEST_F(BridgeHomeAssistantTest, SighupChangingAKindKeepsTheConnectionAndClearsTheOldEntry) {
    std::unique_ptr<SimProcess> garden;
    const quint16 port = StartSim(garden);
    StartBridge({"--config", WriteConfig(CardSection("garden", port, "relay1 = light\n"))});
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
    // No wait is needed, because a card's entries go out before its online.
    ASSERT_TRUE(probe->Latest().contains("homeassistant/light/relvane_garden_1/config"));

    probe->Clear();
    WriteConfig(CardSection("garden", port, "relay1 = valve\nname = Garden shed\n"));
    FBridge->Signal(SIGHUP);
    ASSERT_TRUE(probe->WaitForLatest("homeassistant/light/relvane_garden_1/config", ""))
        << FBridge->Log().toStdString();
    // Read without waiting, which counts on the valve's entry reaching the probe before the
    // message that clears the light's.
    const QJsonObject valve =
        Json(probe->Latest().value("homeassistant/valve/relvane_garden_1/config"));
    // Only the kind shown to Home Assistant changes; the relay's command stays ON, which for a
    // valve means open.
    EXPECT_EQ(valve["payload_open"].toString(), "ON");
    EXPECT_EQ(valve["device"].toObject()["name"].toString(), "Garden shed");
    // The card was never let go.
    EXPECT_TRUE(probe->MessagesOn("relvane/garden/availability").isEmpty());
    EXPECT_TRUE(probe->MessagesOn("relvane/garden/connection").isEmpty());
    EXPECT_EQ(FBridge->Log().count("card garden: connecting"), 1);
}

TEST_F(BridgeHomeAssistantTest, APayloadOverTheLimitIsRefused) {
    std::unique_ptr<SimProcess> sim;
    StartBridge(CardArgument("box", StartSim(sim)));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/box/availability", "online"));
    // 64 bytes is the largest payload carried, 65 the smallest refused, and a megabyte stands for
    // something far beyond. Each size has its own relay, so the frame that arrives tells which
    // payload got through.
    struct SizeCase {
        int Relay;
        int Size;
        bool Carried;
    };
    // Blanks around a command do not count, so only the size tells these apart.
    for (const SizeCase& test :
         {SizeCase{1, 64, true}, SizeCase{2, 65, false}, SizeCase{3, 1024 * 1024, false}}) {
        SCOPED_TRACE(test.Size);
        // "ON" takes two bytes, so a size of 64 means 62 blanks after it.
        const QByteArray payload = "ON" + QByteArray(test.Size - 2, ' ');
        probe->Publish(QStringLiteral("relvane/box/relay/%1/set").arg(test.Relay), payload);
    }
    // The fence: once relay 8's frame is there, every message before it has been handled.
    probe->Publish("relvane/box/relay/8/set", "ON");
    const QByteArray fence = FrameText('O', {0x80});
    ASSERT_TRUE(WaitUntil([&] { return Commands(FramesReceived(*sim)).contains(fence); }));
    // The whole list is compared: relay 1's frame and the fence. A refused payload that was
    // carried after all would add 0x02 or 0x04 between them.
    EXPECT_EQ(Commands(FramesReceived(*sim)), (QList<QByteArray>{FrameText('O', {0x01}), fence}));
    // One log line for each refused payload, the 65 bytes and the megabyte.
    EXPECT_EQ(FBridge->Log().count("more than a command's 64"), 2) << FBridge->Log().toStdString();
}

TEST_F(BridgeHomeAssistantTest, ACardReconnectingUnchangedRepublishesOnlyItsConnection) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim, {"--name", "1=Lamp"});
    StartBridge(CardArgument("garden", port));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));

    probe->Clear();
    sim->Signal(SIGTERM);
    ASSERT_TRUE(sim->WaitForExit());
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "offline"));
    // The same port, since the bridge goes on trying that one, and the same name, so that nothing
    // about the card has changed. Its frames are not read here, so it runs without --verbose.
    sim = std::make_unique<SimProcess>(
        QStringList{"--port", QString::number(port), "--name", "1=Lamp"});
    ASSERT_EQ(sim->WaitForPort(), port);
    // Allows for the bridge's pause between attempts as well as the new greeting.
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online", 15000))
        << FBridge->Log().toStdString();
    // Relay states, names, the input and discovery entries were all published before the clear;
    // any of them coming again fails here.
    for (const MqttProbe::Message& message : probe->Messages())
        EXPECT_TRUE(message.Topic == "relvane/garden/availability" ||
                    message.Topic == "relvane/garden/connection")
            << message.Topic.toStdString() << " " << message.Payload.toStdString();
    // The connection text goes out before the availability, so after the online waited for above
    // it is already the final one.
    EXPECT_EQ(probe->Latest().value("relvane/garden/connection"), "ready");
}

} // namespace
