#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "CardLink.h"
#include "MosquittoClient.h"
#include "RetainedCleanup.h"
#include "Topics.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

struct BridgePasswords {
    QString Broker;
    // By card name.
    QMap<QString, QString> Cards;
};

// The whole service: the broker connection (kept up with a growing delay between attempts,
// its last will setting P/availability offline) and one CardLink per card, all on the one
// event loop. It routes commands to the cards and publishes everything again when the broker
// connection comes back and the discovery entries when Home Assistant announces itself.
// Once connected (and after each reload) it clears what its identity left on the broker that
// the configuration no longer has (see RetainedCleanup).
class QHostInfo;

class Bridge : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstBrokerRetryMs = 1000;
    static constexpr int MaximumBrokerRetryMs = 60000;
    static constexpr int KeepAliveSeconds = 30;
    // How long a shutdown waits for its last messages to be written.
    static constexpr int ShutdownTimeoutMs = 3000;
    // The longest wait for the broker to hand back the retained messages a clean-up looks at.
    static constexpr int CleanupWindowMs = 3000;
    // A command is a word or a pulse length; anything longer is refused unread.
    static constexpr int MaximumCommandPayload = 64;

    // Throws Exception when the broker client cannot be set up (a CA file it cannot use).
    Bridge(const BridgeConfig& config, const BridgePasswords& passwords, LogLine log,
           QObject* parent = nullptr);
    ~Bridge() override;

    void Start();
    // Takes a new configuration's cards: added ones start, removed ones stop (offline
    // published), changed ones restart, the others keep their connections. The broker settings,
    // the prefixes and discovery on or off take effect only at the next start.
    void Reload(const BridgeConfig& config, const BridgePasswords& passwords);
    // Publishes offline for every card and the bridge, waits (a bounded time) until that is
    // written, disconnects and emits Finished.
    void Shutdown();

signals:
    void Finished();

private:
    void ConnectBroker();
    void BrokerLookedUp(const QHostInfo& info);
    void ConnectBrokerToNext(const QString& previousFailure);
    void RetryBrokerLater(const QString& why);
    void BrokerConnected();
    void BrokerDisconnected(bool requested, const QString& reason);
    void MessageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void Published(int messageId);
    void FinishShutdown();
    int PublishRetained(const QString& topic, const QByteArray& payload);
    QString BrokerAddress() const;
    std::unique_ptr<CardLink> MakeCard(const CardConfig& card, const BridgePasswords& passwords);
    void BeginCleanup();
    void FinishCleanup();

    BridgeConfig FConfig;
    TopicScheme FTopics;
    LogLine FLog;
    MosquittoClient FClient;
    std::vector<std::unique_ptr<CardLink>> FCards;
    QTimer FRetryTimer;
    // The pending look-up of the broker's name, or -1.
    int FLookupId = -1;
    // What the current attempt connects to, in turn: the addresses the name had (or the name
    // itself, with TLS), and the next to try.
    QStringList FBrokerTargets;
    qsizetype FBrokerTarget = 0;
    bool FBrokerConnectedOnce = false;
    int FRetryDelayMs = FirstBrokerRetryMs;
    bool FShuttingDown = false;
    bool FFinished = false;
    // Shutdown: the offline messages not yet written, and whether all have been handed over.
    QSet<int> FUnwritten;
    QSet<int> FWritten;
    bool FOfflineQueued = false;
    QTimer FShutdownTimer;
    // A clean-up is due (start, reload) or under way.
    bool FCleanupDue = true;
    std::unique_ptr<RetainedCleanup> FCleanup;
    QString FCleanupFence;
    int FCleanupRound = 0;
    QTimer FCleanupTimer;
};
