#pragma once

#include "MosquittoClient.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The test's own MQTT client: the bridge's loop adapter on the test's event loop, subscribed
// to everything. It records every message and waits for the ones a test expects.
class MqttProbe : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString Topic;
        QByteArray Payload;
        bool Retained = false;
    };

    // Connects to 127.0.0.1:port and subscribes to pattern; Ready() tells when both are done.
    explicit MqttProbe(quint16 port, const QString& pattern = QStringLiteral("#"));

    // Waits until the subscription is in force (a message of its own came back through it).
    bool WaitReady(int timeoutMs = 10000);
    // Waits until a message with this topic and payload has arrived (since the last Clear).
    bool WaitFor(const QString& topic, const QByteArray& payload, int timeoutMs = 10000);
    // Waits until such a message has arrived after the first `count` messages (Messages().size()
    // taken before an action): a state that came and went again is found too.
    bool WaitForAfter(qsizetype count, const QString& topic, const QByteArray& payload,
                      int timeoutMs = 10000);
    // Waits until the topic's latest payload is this one.
    bool WaitForLatest(const QString& topic, const QByteArray& payload, int timeoutMs = 10000);
    void Publish(const QString& topic, const QByteArray& payload, bool retain = false);

    const QList<Message>& Messages() const { return FMessages; }
    // The latest payload of each topic.
    const QMap<QString, QByteArray>& Latest() const { return FLatest; }
    QList<Message> MessagesOn(const QString& topic) const;
    void Clear();

    MosquittoClient& Client() { return FClient; }

private:
    MosquittoClient FClient;
    QString FPattern;
    QString FReadyTopic;
    bool FReady = false;
    QList<Message> FMessages;
    QMap<QString, QByteArray> FLatest;
};
