#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "BridgePasswords.h"
#include "BrokerLink.h"
#include "CardReload.h"
#include "CleanupRun.h"
#include "Topics.h"

#include <QObject>

#include <memory>

// The whole service: the broker link (its last will setting P/availability offline) and one
// CardLink per card, all on the one event loop. It routes commands to the cards and publishes
// everything again on every new broker session and the discovery entries when Home Assistant
// announces itself. On every new broker session and after each reload it clears what its
// identity left on the broker that the configuration no longer has (CleanupRun).
class Bridge : public QObject {
    Q_OBJECT
public:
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
    void BrokerConnected();
    void BrokerConnectionLost();
    void MessageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void OversizedMessage(const QString& topic, qsizetype size);
    int PublishRetained(const QString& topic, const QByteArray& payload);
    std::unique_ptr<CardLink> MakeCard(const CardConfig& card);
    void BeginCleanup();
    void CleanupFinished(const RetainedCleanup& cleanup);

    BridgeConfig FConfig;
    BridgePasswords FPasswords;
    TopicScheme FTopics;
    LogLine FLog;
    BrokerLink FBroker;
    CardLinks FCards;
    bool FShuttingDown = false;
    // Whether a topic is one of the bridge's own state topics or discovery entries.
    RetainedCleanup FOwnTopics;
    // A clean-up is due (start, reload) or under way.
    bool FCleanupDue = true;
    // The clean-up of this broker session: under way, or done.
    std::unique_ptr<CleanupRun> FCleanup;
};
