/*
 * Drives MosquittoClient against a real broker process, with MqttProbe as a second client that
 * shows from outside what the broker passed on. gtest builds the fixture anew for each test, so a
 * broker one test stops, and messages it leaves there, do not reach the next. Connected hands out
 * a client whose connection is up; tests with a will or credentials build their own, as these must
 * be set before connecting. Outcomes arrive as signals, so a spy is placed before the action and
 * WaitUntil runs until it has counted.
 */
#include "MosquittoClient.h"
#include "BrokerProcess.h"
#include "FakeCard.h"
#include "MqttProbe.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The loop adapter against a real broker: everything happens on the test's event loop.
class MosquittoClientTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test's body, so no test runs without a broker; the
    // log tells why it did not start.
    void SetUp() override { ASSERT_TRUE(FBroker.Start()) << FBroker.Log().toStdString(); }

    // The checks are EXPECT because ASSERT needs a function returning void: after a failed
    // connection the client is still returned and the test goes on.
    std::unique_ptr<MosquittoClient> Connected(const QString& id) {
        auto client = std::make_unique<MosquittoClient>(id);
        QSignalSpy connected(client.get(), &MosquittoClient::Connected);
        // An empty text means the attempt has begun, not that the connection stands; that is what
        // the signal tells.
        EXPECT_EQ(client->ConnectToBroker("127.0.0.1", FBroker.Port(), 60), QString());
        EXPECT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
        EXPECT_TRUE(client->IsConnected());
        return client;
    }

    BrokerProcess FBroker;
};

TEST_F(MosquittoClientTest, PublishesAndReceivesOnTheEventLoop) {
    MqttProbe probe(FBroker.Port(), "t/#");
    ASSERT_TRUE(probe.WaitReady());
    auto client = Connected("adapter");
    QSignalSpy received(client.get(), &MosquittoClient::MessageReceived);
    ASSERT_TRUE(client->Subscribe("back/#"));
    QSignalSpy published(client.get(), &MosquittoClient::Published);
    // Many at once, more than one socket write can take in the kernel's buffer at a time,
    // so the write notifier has to finish the job.
    const QByteArray big(200000, 'x');
    // Starts at Publish's own failure value, -1, so a last publish that was not accepted fails the
    // check below.
    int lastId = -1;
    for (int index = 0; index < 20; ++index)
        lastId = client->Publish(QStringLiteral("t/%1").arg(index), big, false);
    ASSERT_GE(lastId, 0);
    EXPECT_TRUE(WaitUntil([&] { return probe.Messages().size() == 20; }));
    EXPECT_TRUE(WaitUntil([&] { return published.count() == 20; }));
    EXPECT_EQ(probe.Latest().value("t/19"), big);

    // A publish from inside the library's message callback is only queued there; the write
    // notifier sends it once the callback has returned.
    QObject::connect(client.get(), &MosquittoClient::MessageReceived, client.get(),
                     [&client](const QString&, const QByteArray& payload) {
                         client->Publish("t/echo", payload, false);
                     });
    // The subscribe went out before the twenty messages on the same connection, so the broker has
    // handled it by now. Retain is set on purpose: for a subscription already in place the broker
    // clears the flag on delivery.
    probe.Publish("back/1", "hello", true);
    ASSERT_TRUE(WaitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received[0][0].toString(), "back/1");
    EXPECT_EQ(received[0][1].toByteArray(), "hello");
    EXPECT_FALSE(received[0][2].toBool()); // a live message, not one from the retained store
    EXPECT_TRUE(probe.WaitFor("t/echo", "hello"));
}

TEST_F(MosquittoClientTest, ReportsTheBrokerGoingAndConnectsAgainOnANewSocket) {
    auto client = Connected("adapter");
    QSignalSpy disconnected(client.get(), &MosquittoClient::Disconnected);
    FBroker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return disconnected.count() == 1; }));
    // False marks an end the client did not ask for; its own Disconnect gives true, as the will
    // test checks.
    EXPECT_FALSE(disconnected[0][0].toBool());
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(client->Publish("t", "x", false), -1);

    // Nothing listens: the attempt fails at once or is reported as ended.
    const QString immediate = client->ConnectToBroker("127.0.0.1", FBroker.Port(), 60);
    // Only an attempt that began ends with a second signal; one refused at once has already given
    // its error as text.
    if (immediate.isEmpty()) {
        ASSERT_TRUE(WaitUntil([&] { return disconnected.count() == 2; }));
    }

    ASSERT_TRUE(FBroker.Start());
    QSignalSpy connected(client.get(), &MosquittoClient::Connected);
    ASSERT_EQ(client->ConnectToBroker("127.0.0.1", FBroker.Port(), 60), QString());
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
    MqttProbe probe(FBroker.Port(), "t");
    ASSERT_TRUE(probe.WaitReady());
    client->Publish("t", "again", false);
    EXPECT_TRUE(probe.WaitFor("t", "again"));
}

TEST_F(MosquittoClientTest, TheWillComesOnlyWhenTheClientDiesWithoutDisconnecting) {
    MqttProbe probe(FBroker.Port(), "will/#");
    ASSERT_TRUE(probe.WaitReady());

    auto polite = std::make_unique<MosquittoClient>("polite");
    // The will travels in the connect packet, so it has to be set before ConnectToBroker.
    polite->SetWill("will/polite", "offline", true);
    QSignalSpy connected(polite.get(), &MosquittoClient::Connected);
    ASSERT_EQ(polite->ConnectToBroker("127.0.0.1", FBroker.Port(), 60), QString());
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
    QSignalSpy disconnected(polite.get(), &MosquittoClient::Disconnected);
    polite->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return disconnected.count() == 1; }));
    EXPECT_TRUE(disconnected[0][0].toBool());

    auto rude = std::make_unique<MosquittoClient>("rude");
    rude->SetWill("will/rude", "offline", true);
    QSignalSpy rudeConnected(rude.get(), &MosquittoClient::Connected);
    ASSERT_EQ(rude->ConnectToBroker("127.0.0.1", FBroker.Port(), 60), QString());
    ASSERT_TRUE(WaitUntil([&] { return rudeConnected.count() == 1; }));
    rude.reset(); // the socket closes without a disconnect packet

    ASSERT_TRUE(probe.WaitFor("will/rude", "offline"));
    // No waiting time is needed to show the absence: polite left before rude even connected, so
    // its will would have come ahead of the one just received.
    EXPECT_TRUE(probe.MessagesOn("will/polite").isEmpty());
}

TEST_F(MosquittoClientTest, TheBrokerRefusingCredentialsIsReported) {
    // An empty password file knows no user, so any name is turned away. This broker runs beside
    // the fixture's own, on its own port.
    BrokerProcess locked("allow_anonymous false\npassword_file " + QByteArray("/dev/null") + "\n");
    ASSERT_TRUE(locked.Start()) << locked.Log().toStdString();
    MosquittoClient client("refused");
    client.SetCredentials("someone", "wrong");
    QSignalSpy refused(&client, &MosquittoClient::ConnectionRefused);
    QSignalSpy disconnected(&client, &MosquittoClient::Disconnected);
    ASSERT_EQ(client.ConnectToBroker("127.0.0.1", locked.Port(), 60), QString());
    ASSERT_TRUE(WaitUntil([&] { return disconnected.count() == 1; }));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
