// A two-relay cover through the real bridge, broker and vm201-sim when things go wrong: the
// bridge killed mid-move, the card frozen mid-move, a card that answers late. What the card did
// is read from the simulator's log (the frames it got, its status frames), never from what the
// bridge published alone.
#include "BridgeFixture.h"

#include "CardSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

namespace {

class BridgeCoverRunsTest : public BridgeFixture {
protected:
    void StartSimCard(const QStringList& arguments = {}) { FShedPort = StartSim(FShed, arguments); }

    // A bridge for the card "shed" with these keys; the run records in a folder every bridge of
    // the test shares, as a service's StateDirectory is.
    void StartShedBridge(const QByteArray& keys) {
        QFile file(FFolder.filePath("vm201-mqtt.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(FBroker.Port()) +
                   "\n\n[card shed]\nhost = 127.0.0.1\nport = " + QByteArray::number(FShedPort) +
                   "\n" + keys);
        file.close();
        FBridge = std::make_unique<BridgeProcess>(
            QStringList{"--config", file.fileName(), "--verbose"}, StateFolder());
        if (!FProbe)
            FProbe = NewProbe();
        ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "online"))
            << FBridge->Log().toStdString();
    }

    QString StateFolder() const { return FFolder.filePath("state"); }

    // Cover 1 at rest at this position, as a bridge that stopped cleanly left it.
    void RestAt(int position) {
        QDir().mkpath(StateFolder());
        QFile record(StateFolder() + "/relvane.shed.cover1");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write("rest " + QByteArray::number(position) + " -\n");
    }

    QList<QByteArray> CardCommands() { return Commands(FramesReceived(*FShed)); }

    bool WaitForCommand(const QByteArray& frame, qsizetype after = 0, int timeoutMs = 10000) {
        return WaitUntil([&] { return CardCommands().mid(after).contains(frame); }, timeoutMs);
    }

    void Send(const QString& rest, const QByteArray& payload) {
        FProbe->Publish(QStringLiteral("relvane/shed/") + rest, payload);
    }

    QByteArray Latest(const char* rest) {
        return FProbe->Latest().value(QStringLiteral("relvane/shed/") + QLatin1String(rest));
    }

    QTemporaryDir FFolder;
    quint16 FShedPort = 0;
    std::unique_ptr<SimProcess> FShed;
    std::unique_ptr<MqttProbe> FProbe;
};

TEST_F(BridgeCoverRunsTest, ABridgeKilledMidMoveCostsUnderASecondAndTheNextKnowsWhereItIs) {
    // 51 to 10 on a 10 s travel is 4.1 s of motor: the card's pulse is its next whole second.
    StartSimCard();
    RestAt(51);
    StartShedBridge("cover1 = 1 2 10s\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1/position", "51"));
    // A second client of the card sees its relays when the bridge is gone.
    TCardSession watcher;
    watcher.SetHost("127.0.0.1");
    watcher.SetPort(FShedPort);
    watcher.Start();
    ASSERT_TRUE(WaitUntil([&] { return watcher.Ready(); }));
    Send("cover/1/position/set", "10");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x02, 5, 's'})));
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "closing"));
    FBridge->Signal(SIGKILL);
    ASSERT_TRUE(FBridge->WaitForExit());
    // The card's own pulse ends the run, with nobody there.
    ASSERT_TRUE(WaitUntil([&] { return watcher.Card().Relays().GetRelay(1)->Powered(); }));
    ASSERT_TRUE(WaitUntil([&] { return !watcher.Card().Relays().GetRelay(1)->Powered(); }, 10000));
    EXPECT_FALSE(CardCommands().contains(FrameText('F', {0x02})));
    FProbe->Clear();
    StartShedBridge("cover1 = 1 2 10s\n");
    // It ran the whole pulse: 5 s, 50 of the travel.
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1/position", "1"))
        << FBridge->Log().toStdString();
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"));
}

TEST_F(BridgeCoverRunsTest, ABridgeRestartedWhileThePulseRunsFollowsItAndStopsItOnTime) {
    StartSimCard();
    RestAt(51);
    StartShedBridge("cover1 = 1 2 20s\n");
    Send("cover/1/position/set", "10");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x02, 9, 's'})));
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "closing"));
    FBridge->Signal(SIGKILL);
    ASSERT_TRUE(FBridge->WaitForExit());
    FProbe->Clear();
    const qsizetype before = CardCommands().size();
    StartShedBridge("cover1 = 1 2 20s\n");
    // Still moving: followed, the position going out as it goes, and the bridge's OFF at the
    // run's own end (8.2 s from the first bridge's command).
    EXPECT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "closing"));
    ASSERT_TRUE(WaitForCommand(FrameText('F', {0x02}), before, 15000))
        << FBridge->Log().toStdString();
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"));
    EXPECT_EQ(Latest("cover/1/position"), "10");
    EXPECT_TRUE(FBridge->Log().contains("a run of")) << FBridge->Log().toStdString();
}

TEST_F(BridgeCoverRunsTest, ACardFrozenMidMoveIsFollowedFromItsReportWhenItIsBack) {
    StartSimCard();
    RestAt(0);
    StartShedBridge("cover1 = 1 2 4s\n");
    Send("cover/1/position/set", "50");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x01, 2, 's'})));
    ASSERT_TRUE(FProbe->WaitFor("relvane/shed/cover/1", "opening"));
    FShed->Signal(SIGSTOP);
    // The OFF the bridge sends at the run's end goes unanswered: the card is lost.
    const bool lost = FProbe->WaitForLatest("relvane/shed/availability", "offline", 30000);
    FShed->Signal(SIGCONT);
    ASSERT_TRUE(lost) << FBridge->Log().toStdString();
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/availability", "online", 30000));
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1/position", "50"))
        << FBridge->Log().toStdString();
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"));
    // Known: a position between the ends runs at once.
    const qsizetype before = CardCommands().size();
    Send("cover/1/position/set", "25");
    EXPECT_TRUE(WaitForCommand(FrameText('P', {0x02, 1, 's'}), before));
    EXPECT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1/position", "25"));
}

TEST_F(BridgeCoverRunsTest, ALateCardRunsHalfTheTravelForHalfWay) {
    StartSimCard({"--delay-ms", "2000"});
    RestAt(0);
    StartShedBridge("cover1 = 1 2 10s\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "closed", 20000));
    Send("cover/1/position/set", "50");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x01, 5, 's'})));
    ASSERT_TRUE(WaitForCommand(FrameText('F', {0x01}), 0, 15000));
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped", 20000));
    EXPECT_EQ(Latest("cover/1/position"), "50");
    // Never beyond, and published while it moved.
    QList<QByteArray> positions;
    for (const MqttProbe::Message& message : FProbe->Messages()) {
        if (message.Topic == "relvane/shed/cover/1/position")
            positions.append(message.Payload);
    }
    EXPECT_FALSE(positions.contains("100"));
    EXPECT_GE(positions.size(), 3) << positions.join(' ').toStdString();
}

TEST_F(BridgeCoverRunsTest, AnUnknownPositionIsPublishedAsSuchAndReLearntAtAnEnd) {
    StartSimCard();
    StartShedBridge("cover1 = 1 2 1s\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "None"));
    EXPECT_TRUE(Latest("cover/1/position").isEmpty());
    // To the open end first (1 s and the margin), then back to 50.
    Send("cover/1/position/set", "50");
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x01, 3, 's'})));
    ASSERT_TRUE(WaitForCommand(FrameText('P', {0x02, 1, 's'}), 0, 15000))
        << FBridge->Log().toStdString();
    ASSERT_TRUE(WaitForCommand(FrameText('F', {0x02})));
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"));
    EXPECT_EQ(Latest("cover/1/position"), "50");
    // A bridge started again with the same state folder knows it; the position first.
    FBridge->Signal(SIGTERM);
    ASSERT_TRUE(FBridge->WaitForExit());
    FProbe->Clear();
    StartShedBridge("cover1 = 1 2 1s\n");
    ASSERT_TRUE(FProbe->WaitForLatest("relvane/shed/cover/1", "stopped"));
    qsizetype position = -1;
    qsizetype state = -1;
    for (qsizetype index = 0; index < FProbe->Messages().size(); ++index) {
        const QString& topic = FProbe->Messages()[index].Topic;
        if (topic == "relvane/shed/cover/1/position" && position < 0)
            position = index;
        if (topic == "relvane/shed/cover/1" && state < 0)
            state = index;
    }
    ASSERT_GE(position, 0);
    EXPECT_LT(position, state);
    // Never cleared on the way: the record says where it is from the card's first report on.
    EXPECT_EQ(FProbe->Messages()[position].Payload, "50");
    EXPECT_EQ(Latest("cover/1/position"), "50");
}

} // namespace
