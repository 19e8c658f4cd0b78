/*
 * Runs the bridge as a process of its own against a broker and simulated or fake cards, and
 * watches it through MQTT probes and its log. Most cases bring the connection up, disturb one side
 * and then check what the broker hands out. Since the processes run side by side, a step waits for
 * a message or a log line before the next one relies on it. The sign-in and TLS cases start
 * brokers with settings of their own.
 */
#include "BridgeFixture.h"

#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace {

using BridgeBrokerTest = BridgeFixture;

TEST_F(BridgeBrokerTest, ABrokerRestartGetsEverythingPublishedAgain) {
    std::unique_ptr<SimProcess> sim;
    // StartSim fills sim and returns the port; sim is declared at test level so that the card
    // outlives the broker's restart.
    const quint16 port = StartSim(sim);
    StartBridge(CardArgument("garden", port));
    {
        auto probe = NewProbe();
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
        // Relay 4 is switched on so that its state differs from relay 1, which lets the checks
        // after the restart tell real states from a default.
        probe->Publish("relvane/garden/relay/4/set", "ON");
        ASSERT_TRUE(probe->WaitForLatest("relvane/garden/relay/4", "ON"))
            << FBridge->Log().toStdString();
    }
    // The broker keeps nothing across the restart: whatever a new client finds, the bridge
    // has published again.
    FBroker.Stop();
    // Makes sure the bridge has noticed the loss before the broker returns, so that what follows
    // comes from a new connection.
    ASSERT_TRUE(FBridge->WaitForLog("broker: connection ended"));
    ASSERT_TRUE(FBroker.Start());
    auto probe = NewProbe();
    // The wait is longer because the bridge tries again only after delays of seconds that grow
    // with each failure.
    EXPECT_TRUE(probe->WaitForLatest("relvane/availability", "online", 15000))
        << FBridge->Log().toStdString();
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/relay/4", "ON"));
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/relay/1", "OFF"));
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/input/name", "Input"));
    // Only the presence of the discovery topic counts here, not its payload.
    EXPECT_TRUE(probe->Latest().contains("homeassistant/switch/relvane_garden_4/config"));
    // And it listens to commands again.
    probe->Publish("relvane/garden/relay/4/set", "OFF");
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/relay/4", "OFF"));
}

TEST_F(BridgeBrokerTest, SigtermPublishesOfflineForEveryCardAndTheBridgeThenExitsZero) {
    std::unique_ptr<SimProcess> first;
    std::unique_ptr<SimProcess> second;
    const quint16 firstPort = StartSim(first);
    const quint16 secondPort = StartSim(second);
    // Nothing accepts connections on this port, so the third card is offline from the start; it
    // must still be reported when the bridge stops.
    const RefusingPort unreachable;
    StartBridge(CardArgument("one", firstPort) + CardArgument("two", secondPort) +
                CardArgument("unreachable", unreachable.Port()));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/one/availability", "online"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/two/availability", "online"));
    ASSERT_TRUE(probe->WaitForLatest("relvane/unreachable/availability", "offline"));

    // Forgets the earlier messages, among them the "offline" of the unreachable card, which could
    // otherwise pass for the one sent on SIGTERM.
    probe->Clear();
    FBridge->Signal(SIGTERM);
    ASSERT_TRUE(FBridge->WaitForExit());
    // A process that the signal itself had killed would be reported as CrashExit, so this shows
    // that the bridge handled it.
    EXPECT_EQ(FBridge->Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FBridge->Process().exitCode(), 0) << FBridge->Log().toStdString();
    for (const char* topic : {"relvane/one/availability", "relvane/two/availability",
                              "relvane/unreachable/availability", "relvane/availability"})
        EXPECT_TRUE(probe->WaitFor(topic, "offline")) << topic;
    // It left in order: the broker had no last will to publish, and the retained messages say
    // offline to whoever comes next.
    MqttProbe late(FBroker.Port());
    // This probe connects after the bridge has gone, so it can receive only what the broker
    // retained.
    ASSERT_TRUE(late.WaitReady());
    EXPECT_TRUE(late.WaitForLatest("relvane/availability", "offline"));
    EXPECT_TRUE(late.WaitForLatest("relvane/one/availability", "offline"));
    // The log words an orderly end this way; when the broker goes away it says "connection ended"
    // instead.
    EXPECT_TRUE(FBridge->Log().contains("broker: disconnected"));
}

TEST_F(BridgeBrokerTest, TheOfflineMessagesReachTheBrokerWhileItIsStillSendingToTheBridge) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    StartBridge(CardArgument("one", port));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/one/availability", "online"));
    // The flood has to meet a bridge that is connected, or nothing would be on its way to it.
    ASSERT_TRUE(FBridge->WaitForLog("broker: connected"));
    // Commands far too long to take, still on their way to the bridge when it stops: a
    // connection closed with them unread is reset, and the broker would drop the offline
    // messages it had not read yet.
    const QByteArray oversized(1 << 20, 'x');
    for (int count = 0; count < 40; ++count)
        probe->Publish("relvane/one/relay/1/set", oversized);
    probe->Clear();
    FBridge->Signal(SIGTERM);
    ASSERT_TRUE(FBridge->WaitForExit());
    EXPECT_EQ(FBridge->Process().exitCode(), 0) << FBridge->Log().toStdString();
    MqttProbe late(FBroker.Port());
    ASSERT_TRUE(late.WaitReady());
    EXPECT_TRUE(late.WaitForLatest("relvane/one/availability", "offline"));
    // The card's connection topic gets its own last word, besides the "offline" of its
    // availability.
    EXPECT_TRUE(late.WaitForLatest("relvane/one/connection", "stopped"));
    EXPECT_TRUE(FBridge->Log().contains("broker: disconnected"));
}

TEST_F(BridgeBrokerTest, SigintWithoutABrokerStillEndsAtOnce) {
    FBroker.Stop();
    const RefusingPort unreachable;
    StartBridge(CardArgument("garden", unreachable.Port()));
    // The signal is sent once a retry is pending, the state in which a program that simply slept
    // would react late.
    ASSERT_TRUE(FBridge->WaitForLog("next attempt in"));
    FBridge->Signal(SIGINT);
    ASSERT_TRUE(FBridge->WaitForExit());
    EXPECT_EQ(FBridge->Process().exitCode(), 0);
}

// The cards' rule: the delay doubles from 1 s, each up to a fifth shorter at random.
TEST_F(BridgeBrokerTest, TheBrokerIsTriedAgainAfterDoublingDelaysWithJitter) {
    FBroker.Stop();
    const RefusingPort unreachable;
    StartBridge(CardArgument("garden", unreachable.Port()));
    // The pattern stays within one line and starts with "broker:", so retries of the card, which
    // is unreachable too, are not counted.
    static const QRegularExpression announced(
        QStringLiteral("broker: [^\n]*; next attempt in ([0-9.]+) s"));
    QList<double> delays;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each poll reads the log again from its start, so the delays found last time have to
            // go or they would be counted twice.
            delays.clear();
            for (auto match = announced.globalMatch(QString::fromUtf8(FBridge->Log()));
                 match.hasNext();)
                delays.append(match.next().captured(1).toDouble());
            // Three announcements are enough; the third is due after the first two delays, about 3
            // s, well within the 10 s.
            return delays.size() >= 3;
        },
        10000))
        << FBridge->Log().toStdString();
    // The upper bounds in seconds. The third delay, for example, must lie between 4 * 0.8 - 0.05 =
    // 3.15 and 4.0.
    const double longest[] = {1.0, 2.0, 4.0};
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_LE(delays[attempt], longest[attempt]);
        // One decimal in the log: a fifth shorter, rounded.
        EXPECT_GE(delays[attempt], longest[attempt] * 0.8 - 0.05);
    }
}

TEST_F(BridgeBrokerTest, TheBrokersNameIsLookedUpWithoutHoldingUpTheCards) {
    struct NameCase {
        const char* Host;
        const char* LogText;
    };
    // localhost may give ::1 first, where the test's broker does not listen: the next address
    // follows at once. A name that does not exist is retried later; the card is served anyway.
    for (const NameCase& test : {NameCase{"localhost", "broker: connected to localhost:"},
                                 NameCase{"no-such-host.invalid", "cannot look up no-such-host"}}) {
        // Adds the host to a failure message, since both rounds run through the same lines.
        SCOPED_TRACE(test.Host);
        // A new card for each round, declared before the bridge so that it is destroyed after it.
        FakeCard card;
        BridgeProcess bridge({"--broker",
                              QStringLiteral("%1:%2").arg(test.Host).arg(FBroker.Port()), "--card",
                              QStringLiteral("box=127.0.0.1:%1").arg(card.Port())});
        EXPECT_TRUE(bridge.WaitForLog(test.LogText)) << bridge.Log().toStdString();
        // Expected for both hosts: the card gets its client even when the broker's name cannot be
        // found. Names under .invalid are reserved and do not resolve.
        EXPECT_TRUE(card.WaitForClient(10000)) << bridge.Log().toStdString();
    }
}

TEST_F(BridgeBrokerTest, TheLastWillSaysOfflineWhenTheBridgeDies) {
    std::unique_ptr<SimProcess> sim;
    StartBridge(CardArgument("garden", StartSim(sim)));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/availability", "online"));
    // SIGKILL cannot be caught, so the bridge has no chance to publish anything; the "offline"
    // comes from the broker, as the will left with it.
    FBridge->Signal(SIGKILL);
    EXPECT_TRUE(probe->WaitForLatest("relvane/availability", "offline"));
}

TEST_F(BridgeBrokerTest, RetainedCommandsAreIgnored) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    {
        // A command someone left retained must not switch the relay at every connection.
        auto probe = NewProbe();
        // The last argument is the retain flag: the broker keeps this command for later
        // subscribers, while the one for relay 2 is passed on once.
        probe->Publish("relvane/garden/relay/1/set", "ON", true);
        probe->Publish("relvane/garden/relay/2/set", "ON", false);
        // Relay 2's command was published second on the same connection, so once it is back the
        // broker has handled the retained one as well, before the bridge starts.
        ASSERT_TRUE(probe->WaitFor("relvane/garden/relay/2/set", "ON"));
    }
    StartBridge(CardArgument("garden", port));
    // Shows that the command did reach the bridge; relay 1 being off would prove nothing without
    // it.
    EXPECT_TRUE(FBridge->WaitForLog("ignored the retained command on relvane/garden/relay/1/set"));
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));
    EXPECT_EQ(probe->Latest().value("relvane/garden/relay/1"), "OFF");
}

class BridgeBrokerAuthTest : public BridgeFixture {
protected:
    // Replaces the fixture's own SetUp with nothing, as the test starts a broker that asks for a
    // password.
    void SetUp() override {}
};

TEST_F(BridgeBrokerAuthTest, SignsInToTheBrokerWithThePasswordFromAFile) {
    QTemporaryDir folder;
    const QString passwords = folder.filePath("passwords");
    QProcess make;
    // "-c" creates the file and "-b" takes the password from the arguments, so the tool does not
    // stop to ask for it.
    make.start("/usr/bin/mosquitto_passwd", {"-b", "-c", passwords, "bridge", "s3cret pass"});
    ASSERT_TRUE(make.waitForFinished(10000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // Started as root, the broker reads its password file as the user "mosquitto".
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(passwords, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    BrokerProcess locked("allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n");
    ASSERT_TRUE(locked.Start()) << locked.Log().toStdString();

    QFile passwordFile(folder.filePath("bridge.password"));
    ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
    // The broker knows the password without the line end, so signing in works only if the bridge
    // drops the newline and keeps the space inside.
    passwordFile.write("s3cret pass\n");
    passwordFile.close();
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    BridgeProcess bridge(QStringList{"--broker", QStringLiteral("127.0.0.1:%1").arg(locked.Port()),
                                     "--broker-user", "bridge", "--broker-password-file",
                                     passwordFile.fileName()} +
                         CardArgument("garden", port));
    EXPECT_TRUE(bridge.WaitForLog("broker: connected")) << bridge.Log().toStdString();
    // Looks for just the first word, so that a password printed in part would be found too.
    EXPECT_FALSE(bridge.Log().contains("s3cret"));

    // A wrong password is refused and tried again later, and never shows in the log either.
    passwordFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    passwordFile.write("wrong pass\n");
    passwordFile.close();
    BridgeProcess refused(QStringList{"--broker", QStringLiteral("127.0.0.1:%1").arg(locked.Port()),
                                      "--broker-user", "bridge", "--broker-password-file",
                                      passwordFile.fileName()} +
                          CardArgument("garden", port));
    // The announced retry comes after the failed attempt, so the log already holds its outcome
    // when the next two lines read it.
    EXPECT_TRUE(refused.WaitForLog("next attempt in")) << refused.Log().toStdString();
    EXPECT_TRUE(refused.Log().contains("broker: refused"));
    EXPECT_FALSE(refused.Log().contains("wrong pass"));
}

} // namespace

namespace {

// Runs openssl with these arguments in folder; false when it fails.
bool OpenSsl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    // Lets the callers name keys and certificates relative to the folder.
    process.setWorkingDirectory(folder);
    process.start("openssl", arguments);
    // The exit status and code mean something only once the process has finished, hence the order.
    // A program that cannot be started, or takes over 30 s, also gives false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Two bridges meet the same TLS broker and differ only in the CA file they are given, so the
// different outcomes come down to trust in its certificate.
TEST(BridgeTlsTest, TalksToTheBrokerOverTlsAndRefusesAnUntrustedOne) {
    // A CA and a certificate for 127.0.0.1, made here; the broker reads them as the user
    // "mosquitto", so the folder is readable by all.
    QTemporaryDir folder;
    const QString path = folder.path();
    // Shared by the three requests below. "-nodes" leaves the keys unencrypted, so that the broker
    // can load its own without a passphrase.
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ASSERT_TRUE(OpenSsl(path, QStringList{"req", "-x509"} + key +
                                  QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                              "-subj", "/CN=Relvane test CA"}));
    ASSERT_TRUE(OpenSsl(path, QStringList{"req"} + key +
                                  QStringList{"-keyout", "server.key", "-out", "server.csr",
                                              "-subj", "/CN=127.0.0.1"}));
    QFile extensions(folder.filePath("extensions"));
    ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
    // The bridge connects to an address, not a name, and a certificate is matched to an address
    // through this entry.
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    // Closing writes out the buffered text, which openssl reads in the next step.
    extensions.close();
    // Signs the request with the test CA; the address entry has to be given here, as the request
    // does not contain it.
    ASSERT_TRUE(OpenSsl(path, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                               "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                               "-extfile", "extensions"}));
    // A valid CA certificate that signed nothing the broker uses.
    ASSERT_TRUE(OpenSsl(path, QStringList{"req", "-x509"} + key +
                                  QStringList{"-keyout", "other.key", "-out", "other.pem", "-days",
                                              "2", "-subj", "/CN=Someone else"}));
    // Done after the files exist: a temporary folder is open to its owner alone, and the broker
    // may run as another user.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther);
    // Only these three are opened up; the CA's key stays as openssl left it.
    for (const char* name : {"ca.pem", "server.pem", "server.key"})
        QFile::setPermissions(folder.filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    // With a certificate and a key in its settings the broker speaks TLS on its port.
    BrokerProcess broker("certfile " + folder.filePath("server.pem").toUtf8() + "\nkeyfile " +
                         folder.filePath("server.key").toUtf8() + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    FakeCard card;
    const QStringList common{"--broker", QStringLiteral("127.0.0.1:%1").arg(broker.Port()),
                             "--card", QStringLiteral("box=127.0.0.1:%1").arg(card.Port())};
    BridgeProcess trusting(common + QStringList{"--cafile", folder.filePath("ca.pem")});
    EXPECT_TRUE(trusting.WaitForLog("broker: connected")) << trusting.Log().toStdString();
    BridgeProcess wary(common + QStringList{"--cafile", folder.filePath("other.pem")});
    // Once a retry is announced an attempt has ended, which gives the missing "connected" below
    // its meaning.
    EXPECT_TRUE(wary.WaitForLog("next attempt in")) << wary.Log().toStdString();
    // Ties the failure to TLS, since a broker that was not reachable would also lead to a retry.
    EXPECT_TRUE(wary.Log().contains("TLS")) << wary.Log().toStdString();
    EXPECT_FALSE(wary.Log().contains("broker: connected"));
}

} // namespace
