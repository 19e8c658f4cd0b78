/*
 * Turns the asynchronous client into something a test can read from top to bottom. The constructor
 * starts the connection and the signal handlers do the rest: they subscribe, send a marker message
 * and file what arrives under FMessages, in order, and FLatest, by topic. The Wait methods poll
 * these records while WaitUntil runs, so a message that came before the call is found too.
 */
#include "MqttProbe.h"

#include "FakeCard.h"

#include <QUuid>

// A random id for each probe: a broker drops the older of two connections that share one.
MqttProbe::MqttProbe(quint16 port, const QString& pattern)
    : FClient(QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::Id128).left(12)),
      FPattern(pattern) {
    FReadyTopic = QStringLiteral("probe/ready/") + QUuid::createUuid().toString(QUuid::Id128);
    connect(&FClient, &MosquittoClient::Connected, this, [this] {
        FClient.Subscribe(FPattern);
        FClient.Subscribe(FReadyTopic);
        // Sent behind both subscriptions on one connection, so its return shows that the broker
        // has taken them.
        FClient.Publish(FReadyTopic, "ready", false);
    });
    connect(&FClient, &MosquittoClient::MessageReceived, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                // A pattern such as "#" matches the marker as well; it is kept out of the records
                // so that counts hold only the test's messages.
                if (topic == FReadyTopic) {
                    FReady = true;
                    return;
                }
                FMessages.append({topic, payload, retained});
                FLatest[topic] = payload;
            });
    FClient.ConnectToBroker(QStringLiteral("127.0.0.1"), port, 60);
}

bool MqttProbe::WaitReady(int timeoutMs) {
    return WaitUntil([this] { return FReady; }, timeoutMs);
}

bool MqttProbe::WaitFor(const QString& topic, const QByteArray& payload, int timeoutMs) {
    return WaitForAfter(0, topic, payload, timeoutMs);
}

bool MqttProbe::WaitForAfter(qsizetype count, const QString& topic, const QByteArray& payload,
                             int timeoutMs) {
    return WaitUntil(
        [&] {
            for (qsizetype index = count; index < FMessages.size(); ++index) {
                if (FMessages[index].Topic == topic && FMessages[index].Payload == payload)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool MqttProbe::WaitForLatest(const QString& topic, const QByteArray& payload, int timeoutMs) {
    // value() gives an empty payload for an unknown topic, so contains() is needed when an empty
    // payload is awaited.
    return WaitUntil([&] { return FLatest.value(topic) == payload && FLatest.contains(topic); },
                     timeoutMs);
}

void MqttProbe::Publish(const QString& topic, const QByteArray& payload, bool retain) {
    FClient.Publish(topic, payload, retain);
}

QList<MqttProbe::Message> MqttProbe::MessagesOn(const QString& topic) const {
    QList<Message> found;
    for (const Message& message : FMessages) {
        if (message.Topic == topic)
            found.append(message);
    }
    return found;
}

void MqttProbe::Clear() {
    FMessages.clear();
    FLatest.clear();
}
