// What a bridge may do on a prefix: nothing while another running bridge holds it, and after
// every new broker session the clean-up again, whatever the broker brought back.
#include "BridgeFixture.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

namespace {

// The bridges' configuration in a file, so that a reload can take a card out.
class BridgePrefixTest : public BridgeFixture {
protected:
    explicit BridgePrefixTest(BrokerProcess::Persistence persistence = {})
        : BridgeFixture(persistence) {}

    bool WaitForConnections(int count) {
        return WaitUntil([&] { return FBridge->Log().count("broker: connected to") >= count; },
                         15000);
    }

    // What a fresh subscriber finds retained on the broker now, by topic.
    QMap<QString, QByteArray> Retained() {
        MqttProbe late(FBroker.Port());
        EXPECT_TRUE(late.WaitReady());
        // The retained messages come before the probe's own message that made it ready.
        QMap<QString, QByteArray> retained;
        for (const MqttProbe::Message& message : late.Messages()) {
            if (message.Retained && !message.Payload.isEmpty())
                retained[message.Topic] = message.Payload;
        }
        return retained;
    }

    static qsizetype LinesWith(const QByteArray& log, const QByteArray& text) {
        const QList<QByteArray> lines = log.split('\n');
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QByteArray& line) { return line.contains(text); });
    }

    // What the probe saw under a prefix, one message a line.
    static QByteArray Seen(const MqttProbe& probe, const QString& prefix) {
        QByteArray seen;
        for (const MqttProbe::Message& message : probe.Messages()) {
            if (message.Topic.startsWith(prefix + "/"))
                seen += message.Topic.toUtf8() + ' ' + message.Payload + '\n';
        }
        return seen;
    }

    static qint64 PidOf(const QByteArray& description) {
        return QJsonDocument::fromJson(description).object().value("pid").toInteger();
    }

    static qint64 HolderPid(const QMap<QString, QByteArray>& retained) {
        return PidOf(retained.value("relvane/bridge"));
    }

    QByteArray RefusalOf(BridgeProcess& holder) {
        return QStringLiteral("prefix 'relvane' is in use by a bridge on %1 (process %2)")
            .arg(QHostInfo::localHostName())
            .arg(holder.Process().processId())
            .toUtf8();
    }
};

TEST_F(BridgePrefixTest, ASecondBridgeOnAPrefixInUseEndsAndTouchesNothing) {
    std::unique_ptr<SimProcess> garden;
    const quint16 gardenPort = StartSim(garden);
    StartBridge(CardArgument("garden", gardenPort));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/input/name", "Input"));
    const QMap<QString, QByteArray> before = Retained();
    ASSERT_TRUE(before.contains("homeassistant/switch/relvane_garden_1/config"));
    EXPECT_EQ(HolderPid(before), FBridge->Process().processId());

    // Its card unreachable, and named as the first's is: neither matters, it never gets so far.
    const RefusingPort unreachableGarden;
    const RefusingPort unreachablePump;
    BridgeProcess second(BrokerArguments() + CardArgument("garden", unreachableGarden.Port()) +
                         CardArgument("pump", unreachablePump.Port()));
    ASSERT_TRUE(second.WaitForExit(10000)) << second.Log().toStdString();
    EXPECT_EQ(second.Process().exitCode(), 2) << second.Log().toStdString();
    // One line about the prefix: the refusal.
    QList<QByteArray> refusals;
    for (const QByteArray& line : second.Log().split('\n')) {
        if (line.contains("prefix"))
            refusals.append(line);
    }
    ASSERT_EQ(refusals.size(), 1) << second.Log().toStdString();
    EXPECT_TRUE(refusals[0].contains(RefusalOf(*FBridge))) << refusals[0].toStdString();
    EXPECT_FALSE(second.Log().contains("cleared"));

    EXPECT_EQ(Retained(), before);
    // The first says who asked, and still serves its card.
    EXPECT_TRUE(FBridge->Log().contains("asked whether this bridge still holds it"))
        << FBridge->Log().toStdString();
    probe->Publish("relvane/garden/relay/2/set", "ON");
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/relay/2", "ON"));
}

// Its last will said offline: the prefix is free at once, no question asked.
TEST_F(BridgePrefixTest, NoRefusalAfterTheHolderWasKilled) {
    const RefusingPort unreachable;
    StartBridge(CardArgument("garden", unreachable.Port()));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/availability", "online"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "offline"));
    FBridge->Signal(SIGKILL);
    ASSERT_TRUE(FBridge->WaitForExit());
    ASSERT_TRUE(probe->WaitForLatest("relvane/availability", "offline"));

    BridgeProcess second(BrokerArguments() + CardArgument("garden", unreachable.Port()));
    ASSERT_TRUE(probe->WaitForLatest("relvane/availability", "online"))
        << second.Log().toStdString();
    EXPECT_EQ(HolderPid(Retained()), second.Process().processId());
    EXPECT_FALSE(second.Log().contains("in use"));
    EXPECT_FALSE(second.Log().contains("no answer from"));
    EXPECT_EQ(second.Process().state(), QProcess::Running);
}

// Two bridges started in the same instant on a free prefix both find it free: each claims it,
// and exactly one runs while the other ends as any second bridge does. Several rounds, each on a
// prefix of its own, since the race goes a different way each time.
TEST_F(BridgePrefixTest, OfTwoBridgesStartedAtOnceExactlyOneHoldsThePrefix) {
    constexpr int Rounds = 5;
    auto probe = NewProbe();
    const RefusingPort unreachable;
    for (int round = 1; round <= Rounds; ++round) {
        const QString prefix = QStringLiteral("twins%1").arg(round);
        const QStringList arguments = BrokerArguments() +
                                      QStringList{"--prefix", prefix, "--no-discovery"} +
                                      CardArgument("garden", unreachable.Port());
        BridgeProcess first(arguments);
        BridgeProcess second(arguments);
        const auto ended = [](BridgeProcess& bridge) {
            return bridge.Process().state() == QProcess::NotRunning;
        };
        ASSERT_TRUE(WaitUntil([&] { return ended(first) || ended(second); }, 20000))
            << "round " << round << ": both still run\n"
            << first.Log().toStdString() << second.Log().toStdString();
        BridgeProcess& loser = ended(first) ? first : second;
        BridgeProcess& holder = ended(first) ? second : first;
        ASSERT_TRUE(probe->WaitForLatest(prefix + "/availability", "online"))
            << holder.Log().toStdString() << loser.Log().toStdString()
            << Seen(*probe, prefix).toStdString();
        // The holder's availability is out: it was elected, and P/bridge names it.
        EXPECT_TRUE(WaitUntil([&] {
            return PidOf(probe->Latest().value(prefix + "/bridge")) == holder.Process().processId();
        })) << probe->Latest().value(prefix + "/bridge").toStdString();
        EXPECT_EQ(holder.Process().state(), QProcess::Running) << holder.Log().toStdString();
        EXPECT_FALSE(holder.Log().contains("in use")) << holder.Log().toStdString();
        EXPECT_EQ(loser.Process().exitCode(), 2) << loser.Log().toStdString();
        const QByteArray refusal = QStringLiteral("prefix '%1' is in use by a bridge on %2 "
                                                  "(process %3)")
                                       .arg(prefix, QHostInfo::localHostName())
                                       .arg(holder.Process().processId())
                                       .toUtf8();
        EXPECT_EQ(loser.Log().count(refusal), 1) << loser.Log().toStdString();
        EXPECT_EQ(LinesWith(loser.Log(), "prefix"), 1) << loser.Log().toStdString();
        // The loser ended cleanly, but a broker that missed it (its connection reset with messages
        // unread) publishes its last will, offline, over the holder's online: the holder answers.
        EXPECT_TRUE(WaitUntil([&] {
            return Retained().value(prefix + "/availability") == "online";
        })) << Seen(*probe, prefix).toStdString();
    }
}

class BridgePersistentBrokerTest : public BridgePrefixTest {
protected:
    BridgePersistentBrokerTest() : BridgePrefixTest(BrokerProcess::Persistence::Saved) {}
};

// The broker saved "online" and the holder's description, then crashed, and the holder died
// while the broker was down (so no last will): the stale holder is asked, does not answer, and
// the prefix is taken over.
TEST_F(BridgePersistentBrokerTest, NoRefusalAfterABrokerRestartWithStaleRetainedState) {
    const RefusingPort unreachable;
    StartBridge(CardArgument("garden", unreachable.Port()));
    {
        auto probe = NewProbe();
        ASSERT_TRUE(probe->WaitForLatest("relvane/availability", "online"));
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "offline"));
    }
    const qint64 stalePid = FBridge->Process().processId();
    ASSERT_TRUE(FBroker.Save()) << FBroker.Log().toStdString();
    FBroker.Kill();
    FBridge->Signal(SIGKILL);
    ASSERT_TRUE(FBridge->WaitForExit());
    ASSERT_TRUE(FBroker.Start());
    const QMap<QString, QByteArray> stale = Retained();
    ASSERT_EQ(HolderPid(stale), stalePid) << "the broker kept nothing";
    ASSERT_EQ(stale.value("relvane/availability"), "online");

    BridgeProcess second(BrokerArguments() + CardArgument("garden", unreachable.Port()));
    ASSERT_TRUE(second.WaitForLog("taking the prefix over")) << second.Log().toStdString();
    EXPECT_TRUE(second.Log().contains(QStringLiteral("no answer from a bridge on %1 (process %2)")
                                          .arg(QHostInfo::localHostName())
                                          .arg(stalePid)
                                          .toUtf8()))
        << second.Log().toStdString();
    auto probe = NewProbe();
    // Its description goes out after that log line, through the broker: waited for, as the
    // stale one is there until it comes.
    EXPECT_TRUE(WaitUntil([&] {
        return HolderPid(probe->Latest()) == second.Process().processId();
    })) << second.Log().toStdString();
    EXPECT_TRUE(probe->WaitForLatest("relvane/availability", "online"));
    EXPECT_EQ(HolderPid(Retained()), second.Process().processId());
    EXPECT_EQ(second.Process().state(), QProcess::Running);
}

// A card taken out by a reload is cleared; the broker then crashes and comes back with what it
// saved before, the removed card's entries among them: the bridge clears them again once it is
// back, and keeps the prefix it held.
TEST_F(BridgePersistentBrokerTest, EntriesABrokerCrashBringsBackAreClearedAfterReconnecting) {
    std::unique_ptr<SimProcess> garden;
    std::unique_ptr<SimProcess> cellar;
    const quint16 gardenPort = StartSim(garden);
    const quint16 cellarPort = StartSim(cellar);
    QTemporaryDir folder;
    const QString config = folder.filePath("vm201-mqtt.conf");
    const auto writeConfig = [&](bool withCellar) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[card garden]\nhost = 127.0.0.1\nport = %1\n")
                       .arg(gardenPort)
                       .toUtf8());
        if (withCellar)
            file.write(QStringLiteral("[card cellar]\nhost = 127.0.0.1\nport = %1\n")
                           .arg(cellarPort)
                           .toUtf8());
    };
    writeConfig(true);
    StartBridge({"--config", config});
    {
        auto probe = NewProbe();
        ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/input/name", "Input"));
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/input/name", "Input"));
        // The availability goes out after the card's other topics: once it is there, the
        // broker holds everything the crash below must bring back.
        ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", "online"));
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
    }
    // Saved with both cards.
    FBroker.Stop();
    ASSERT_TRUE(FBroker.Start());
    ASSERT_TRUE(WaitForConnections(2)) << FBridge->Log().toStdString();
    {
        auto probe = NewProbe();
        ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", "online", 15000));
        writeConfig(false);
        FBridge->Signal(SIGHUP);
        ASSERT_TRUE(probe->WaitForLatest("relvane/cellar/availability", ""));
        ASSERT_TRUE(probe->WaitForLatest("homeassistant/switch/relvane_cellar_1/config", ""));
    }
    // The log line follows the clearing: waited for, so that the next one is the next clean-up's.
    const auto cleanups = [this] { return FBridge->Log().count("cleared"); };
    ASSERT_TRUE(WaitUntil([&] { return cleanups() == 1; })) << FBridge->Log().toStdString();

    // Held still while the broker crashes and comes back, so that what the broker restored is
    // seen before the bridge is back.
    FBridge->Signal(SIGSTOP);
    FBroker.Kill();
    ASSERT_TRUE(FBroker.Start());
    // Subscribed now: what the broker restored first, then the clearing.
    auto watcher = NewProbe();
    const QStringList removed{"relvane/cellar/availability",
                              "relvane/cellar/connection",
                              "relvane/cellar/relay/1",
                              "relvane/cellar/input/name",
                              "homeassistant/switch/relvane_cellar_1/config",
                              "homeassistant/sensor/relvane_cellar_connection/config"};
    for (const QString& topic : removed)
        EXPECT_FALSE(watcher->Latest().value(topic).isEmpty())
            << "not restored: " << topic.toStdString();
    EXPECT_EQ(watcher->Latest().value("relvane/cellar/availability"), "online");
    FBridge->Signal(SIGCONT);
    ASSERT_TRUE(WaitForConnections(3)) << FBridge->Log().toStdString();
    for (const QString& topic : removed)
        EXPECT_TRUE(watcher->WaitForLatest(topic, "", 15000)) << topic.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return cleanups() == 2; })) << FBridge->Log().toStdString();
    const QMap<QString, QByteArray> after = Retained();
    EXPECT_EQ(after.value("relvane/garden/availability"), "online");
    EXPECT_EQ(after.value("relvane/availability"), "online");
    // Its own description came back from the broker: a reconnection, no question asked.
    EXPECT_FALSE(FBridge->Log().contains("no answer from")) << FBridge->Log().toStdString();
}

} // namespace
