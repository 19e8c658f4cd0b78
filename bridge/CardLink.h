#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "CardSession.h"
#include "RelayControl.h"
#include "Topics.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

// One card on the broker: keeps the card connected through its session (reconnecting on its
// own) and mirrors it onto its topics. State topics carry only what the card's status frames
// said, the connection topic the session's state and its reason; every topic is published only
// when its payload changed (a card that reconnects unchanged publishes just its connection and
// availability), and in full when the caller asks (the broker connection came back). Home
// Assistant's discovery entries go out once the card is ready or, for a card not reached by
// then, once the bridge has looked at the broker (StartDiscovery), with the names the broker
// still holds or defaults, so a card never reached still shows, as unavailable.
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
        // What the relay rules wait with; none: the real clock.
        RelayClock* Clock = nullptr;
        // Where the two-relay covers' runs are written down: files in this folder, named after
        // this prefix and the card; an empty folder: in memory only.
        QString RecordFolder;
    };

    CardLink(const Settings& settings, const TopicScheme& topics, Publisher publish, LogLine log,
             QObject* parent = nullptr);
    ~CardLink() override;

    const QString& Name() const { return FSettings.Card.Name; }
    const CardConfig& Config() const { return FSettings.Card; }
    const QString& Password() const { return FSettings.Password; }
    // A new name, area, kinds or input class: the changed discovery entries go out. The
    // entries of the old kinds are the clean-up's to clear.
    void SetConfig(const CardConfig& card);
    TCardSession& Session() { return *FSession; }

    void Start();
    void Stop();

    // Everything the broker should hold about the card, again.
    void PublishAll();
    // The discovery entries again, changed or not (Home Assistant restarted).
    void PublishDiscovery();
    // Lets the discovery entries go out before the card has told its names, with these (the
    // names the broker still holds for relays 1 to 8 and the input; an empty one: a default).
    // Until then only a card that has been ready has entries.
    void StartDiscovery(const QStringList& lastNames);
    // "offline" on the card's availability topic and "stopped" on its connection, whatever was
    // sent before; the ids of the messages that went out.
    QList<int> PublishOffline();
    // The topics of the card's discovery entries; none without discovery.
    QStringList DiscoveryTopics() const;

    // A message on one of the card's command topics (topic as received, for the log).
    void HandleCommand(const QString& topic, const TopicScheme::CommandTopic& command,
                       const QByteArray& payload);
    // A cover's position the broker still held (retained) when the bridge connected.
    void RememberCoverPosition(int cover, const QByteArray& payload);

private:
    void StateChanged(TCardSession::State state);
    void PublishStates();
    void PublishCover(int cover);
    void HandleCoverCommand(const QString& topic, const TopicScheme::CommandTopic& command,
                            const QByteArray& payload);
    void PublishNames();
    void PublishDiscoveryEntries(bool force);
    void PublishAvailability();
    void PublishConnection();
    QByteArray ConnectionText() const;
    // The name for the entry of relay index + 1, or of the input at index 8.
    QString EntityName(int index) const;
    // Sends unless the topic already holds this payload (or force); remembers what went out.
    int Publish(const QString& topic, const QByteArray& payload, bool force = false);
    // A topic a status frame is published on, and what it was last sent.
    struct StateTopic {
        QString Topic;
        QByteArray Published;
        bool Known = false;
    };
    void PublishState(StateTopic& state, const QByteArray& payload);
    void Log(const QString& text) const;
    QString Address() const;

    Settings FSettings;
    const TopicScheme& FTopics;
    Publisher FPublish;
    LogLine FLog;
    std::unique_ptr<TCardSession> FSession;
    // The topics every status frame is published on (each relay's state and timer, then the
    // input), made once, each with what it was last sent: building the topics anew and looking
    // them up by name for each frame was most of the bridge's own work per command.
    std::array<StateTopic, 2 * RelayCount + 1> FStates;
    std::unique_ptr<RelayClock> FOwnClock;
    std::unique_ptr<CoverRecords> FRecords;
    std::unique_ptr<RelayControl> FControl;
    // What each other topic was last sent, to publish changes only.
    QHash<QString, QByteArray> FPublished;
    // The card has been ready once: its names are known.
    bool FNamesKnown = false;
    bool FDiscoveryStarted = false;
    QStringList FLastNames;
};
