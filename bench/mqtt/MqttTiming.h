#pragma once

#include "MosquittoClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <vector>

// Round trips timed by one MQTT client of the bridge's own loop adapter: a command through
// the bridge until the card's new state comes back, and the broker's own publish-to-subscribe
// round trip. Microseconds per sample, warm-up left out.
class MqttTiming : public QObject {
public:
    explicit MqttTiming(quint16 brokerPort);

    // Waits until topic holds payload (retained or live). Throws on time-out.
    void WaitFor(const QString& topic, const QByteArray& payload, int timeoutMs = 20000);

    // Publishes ON and OFF by turns on commandTopic; each sample ends when stateTopic says it.
    std::vector<double> TimeCommands(const QString& commandTopic, const QString& stateTopic,
                                     int warmup, int count);
    // Publishes on topic and waits for the message to come back to this client.
    std::vector<double> TimeEcho(const QString& topic, int warmup, int count);

    void Subscribe(const QString& pattern);
    // The last payload on topic; empty when none came.
    QByteArray Latest(const QString& topic) const { return FLatest.value(topic); }
    // Counts from now on the messages on topics starting with prefix.
    void Count(const QString& prefix) { FCountByPrefix.insert(prefix, 0); }
    // Messages received so far on topics starting with prefix.
    long Received(const QString& prefix) const;

private:
    MosquittoClient FClient;
    QString FLastTopic;
    QByteArray FLastPayload;
    long FCount = 0;
    std::chrono::steady_clock::time_point FLastTime;
    QHash<QString, QByteArray> FLatest;
    QHash<QString, long> FCountByPrefix;
};
