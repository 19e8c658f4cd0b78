#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "BridgePasswords.h"
#include "BrokerLink.h"
#include "CardReload.h"
#include "CleanupRun.h"
#include "CommandRouting.h"
#include "PrefixClaim.h"
#include "Topics.h"

#include <QObject>

#include <memory>

// The whole service: the broker link (its last will setting P/availability offline) and one
// CardLink per card, all on the one event loop. On every new broker session it first makes
// sure no other running bridge holds the prefix (PrefixClaim; publishing nothing until then,
// and ending with exit status 2 if one does), then publishes everything again and clears what
// its identity left on the broker that the configuration no longer has (CleanupRun), as after
// each reload. It routes commands to the cards and publishes the discovery entries again when
// Home Assistant announces itself.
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
    // Publishes offline for every card and the bridge (when it holds the prefix), waits (a
    // bounded time) until that is written, disconnects and emits Finished.
    void Shutdown();

    // The exit status when the prefix is held by another running bridge.
    static constexpr int ExitPrefixInUse = 2;

signals:
    // The program's exit status: 0, or ExitPrefixInUse.
    void Finished(int exitStatus);

private:
    void BrokerConnected();
    void PrefixHeld();
    void PrefixRefused(const QString& line);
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
    // FCards by name, made anew whenever FCards changes.
    CardsByName FCardsByName;
    PrefixClaim FClaim;
    bool FShuttingDown = false;
    int FExitStatus = 0;
    // Whether a topic is one of the bridge's own state topics or discovery entries.
    RetainedCleanup FOwnTopics;
    // The clean-up of this broker session: under way, or done.
    std::unique_ptr<CleanupRun> FCleanup;
};
