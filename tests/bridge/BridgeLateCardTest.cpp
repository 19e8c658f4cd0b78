// A card that answers every frame 7 s late, its greeting included, is a card: the bridge
// makes it available once its greeting is in, keeps it so, and publishes its answers, all on
// one connection. (The quiet interval's exchanges are the session's liveness tests, on their
// clock.)
#include "BridgeFixture.h"

namespace {

class BridgeLateCardTest : public BridgeFixture {};

TEST_F(BridgeLateCardTest, ACardAnswering7SecondsLateStaysOnline) {
    std::unique_ptr<SimProcess> garden;
    const quint16 port = StartSim(garden, {"--delay-ms", "7000"});
    StartBridge(CardArgument("garden", port) + QStringList{"--verbose"});
    const std::unique_ptr<MqttProbe> probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online", 30000))
        << FBridge->Log().toStdString();

    const qsizetype seen = probe->Messages().size();
    probe->Publish("relvane/garden/relay/1/set", "ON");
    EXPECT_TRUE(probe->WaitForAfter(seen, "relvane/garden/relay/1", "ON", 30000))
        << FBridge->Log().toStdString();
    // The card's unasked report of a change, as late.
    const qsizetype answered = probe->Messages().size();
    garden->WriteToStandardInput("input on\n");
    EXPECT_TRUE(probe->WaitForAfter(answered, "relvane/garden/input", "ON", 30000));

    // Online from the first time on, and never a connection lost or tried again.
    QList<QByteArray> availability;
    for (const MqttProbe::Message& message : probe->MessagesOn("relvane/garden/availability"))
        availability.append(message.Payload);
    ASSERT_FALSE(availability.isEmpty());
    EXPECT_EQ(availability.mid(availability.indexOf("online")), QList<QByteArray>{"online"});
    for (const MqttProbe::Message& message : probe->MessagesOn("relvane/garden/connection")) {
        EXPECT_FALSE(message.Payload.startsWith("waiting")) << message.Payload.toStdString();
        EXPECT_FALSE(message.Payload.startsWith("stopped")) << message.Payload.toStdString();
    }
    EXPECT_EQ(garden->LoggedClients(), 1) << FBridge->Log().toStdString();
}

} // namespace
