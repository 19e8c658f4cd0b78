#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "CardSession.h"
#include "Topics.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One card on the broker: keeps the card connected through its session (reconnecting on its
// own) and mirrors it onto its topics. State topics carry only what the card's status frames
// said, and only when it changed; everything is published in full when the card becomes ready
// and when the caller asks (the broker connection came back). Names and Home Assistant's
// discovery entries are published once the card has told its names (it has been ready once).
class CardLink : public QObject {
    Q_OBJECT
public:
    // Publishes a retained message; the message id, or -1 when it did not go out.
    using Publisher = std::function<int(const QString& topic, const QByteArray& payload)>;

    struct Settings {
        CardConfig Card;
        QString Password;
        // Empty: no discovery entries.
        QString DiscoveryPrefix;
        bool Verbose = false;
    };

    CardLink(const Settings& settings, const TopicScheme& topics, Publisher publish, LogLine log,
             QObject* parent = nullptr);
    ~CardLink() override;

    const QString& Name() const { return FSettings.Card.Name; }
    TCardSession& Session() { return *FSession; }

    void Start();
    void Stop();

    // Everything the broker should hold about the card, again.
    void PublishAll();
    // The discovery entries again, changed or not (Home Assistant restarted).
    void PublishDiscovery();
    // "offline" on the card's availability topic whatever was sent before; the message id.
    int PublishOffline();

    // A message on one of the card's command topics (topic as received, for the log).
    void HandleCommand(const QString& topic, const TopicScheme::CommandTopic& command,
                       const QByteArray& payload);

private:
    void StateChanged(TCardSession::State state);
    void PublishStates();
    void PublishNames();
    void PublishDiscoveryEntries(bool force);
    void PublishAvailability();
    // Sends unless the topic already holds this payload (or force); remembers what went out.
    int Publish(const QString& topic, const QByteArray& payload, bool force = false);
    void Log(const QString& text) const;
    QString Address() const;

    Settings FSettings;
    const TopicScheme& FTopics;
    Publisher FPublish;
    LogLine FLog;
    std::unique_ptr<TCardSession> FSession;
    // What each topic was last sent, to publish changes only.
    QHash<QString, QByteArray> FPublished;
    // The card has been ready once: its names are known.
    bool FNamesKnown = false;
};
