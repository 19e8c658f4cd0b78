#include "Bridge.h"

#include "CommandRouting.h"
#include "ExceptionHandler.h"

Bridge::Bridge(const BridgeConfig& config, const BridgePasswords& passwords, LogLine log,
               QObject* parent)
    : QObject(parent), FConfig(config), FPasswords(passwords), FTopics(config.Prefix),
      FLog(std::move(log)),
      FBroker(config.Broker, passwords.Broker, FTopics.BridgeAvailability(), FLog),
      FClaim(FBroker.Client(), FTopics, FBroker.ClientId(), FLog),
      FOwnTopics(FTopics, FConfig.DiscoveryPrefix, {}, {}) {
    for (const CardConfig& card : FConfig.Cards)
        FCards.push_back(MakeCard(card));
    FCardsByName = IndexByName(FCards);

    connect(&FBroker, &BrokerLink::Connected, this,
            [this] { platform::Guarded([this] { BrokerConnected(); }); });
    connect(&FBroker, &BrokerLink::ConnectionLost, this,
            [this] { platform::Guarded([this] { BrokerConnectionLost(); }); });
    // Straight from the client, not relayed by the link: every command passes here.
    connect(&FBroker.Client(), &MosquittoClient::MessageReceived, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                platform::Guarded([&] { MessageReceived(topic, payload, retained); });
            });
    connect(&FBroker, &BrokerLink::Closed, this, [this] { emit Finished(FExitStatus); });
    connect(&FClaim, &PrefixClaim::Held, this,
            [this] { platform::Guarded([this] { PrefixHeld(); }); });
    connect(&FClaim, &PrefixClaim::Refused, this, [this](const QString& line) {
        platform::Guarded([this, &line] { PrefixRefused(line); });
    });
    // A payload no command or discovery entry comes near is refused before it is copied.
    FBroker.Client().SetMaximumPayload(RetainedCleanup::MaximumEntrySize);
    connect(&FBroker.Client(), &MosquittoClient::OversizedMessage, this,
            [this](const QString& topic, qsizetype size) {
                platform::Guarded([&] { OversizedMessage(topic, size); });
            });
}

std::unique_ptr<CardLink> Bridge::MakeCard(const CardConfig& card) {
    CardLink::Settings settings;
    settings.Card = card;
    settings.Password = FPasswords.Cards.value(card.Name);
    settings.DiscoveryPrefix = FConfig.Discovery ? FConfig.DiscoveryPrefix : QString();
    settings.Verbose = FConfig.Verbose;
    settings.RecordFolder = CoverRecordFolder();
    return std::make_unique<CardLink>(
        settings, FTopics,
        [this](const QString& topic, const QByteArray& payload) {
            return PublishRetained(topic, payload);
        },
        FLog);
}

Bridge::~Bridge() {
    // The clean-up and the cards go first: the cards' sessions may still report while closing,
    // and publish.
    FCleanup.reset();
    FCardsByName.clear();
    FCards.clear();
}

void Bridge::Start() {
    for (const auto& card : FCards)
        card->Start();
    FBroker.Start();
}

int Bridge::PublishRetained(const QString& topic, const QByteArray& payload) {
    // Nothing of the cards goes out before the prefix is known to be this bridge's.
    if (!FClaim.IsHeld())
        return -1;
    return FBroker.Client().Publish(topic, payload, true);
}

void Bridge::BrokerConnected() {
    FClaim.Start();
}

void Bridge::PrefixHeld() {
    MosquittoClient& client = FBroker.Client();
    for (const QString& pattern : FTopics.CommandSubscriptions())
        client.Subscribe(pattern);
    if (FConfig.Discovery)
        client.Subscribe(DiscoveryStatusTopic(FConfig.DiscoveryPrefix));
    PublishRetained(FTopics.BridgeAvailability(), "online");
    for (const auto& card : FCards)
        card->PublishAll();
    // Every new session: a broker that restarted from saved state may have brought back what
    // an earlier clean-up cleared.
    BeginCleanup();
}

void Bridge::PrefixRefused(const QString& line) {
    FLog(line);
    FExitStatus = ExitPrefixInUse;
    FShuttingDown = true;
    for (const auto& card : FCards)
        card->Stop();
    // Cleanly: the broker then drops this bridge's last will, which would say offline for the
    // bridge that holds the prefix.
    FBroker.Leave();
}

void Bridge::BrokerConnectionLost() {
    // The session's subscriptions went with the connection: the next session starts anew.
    FClaim.Reset();
    FCleanup.reset();
}

void Bridge::BeginCleanup() {
    FCleanup.reset();
    // Without the prefix now, the next session's clean-up does it.
    if (!FBroker.IsConnected() || !FClaim.IsHeld())
        return;
    QStringList wanted;
    QStringList names;
    for (const auto& card : FCards) {
        wanted += card->DiscoveryTopics();
        names.append(card->Name());
    }
    FCleanup = std::make_unique<CleanupRun>(
        FBroker.Client(), FTopics, FConfig.DiscoveryPrefix, wanted, names, FConfig.Verbose, FLog,
        [this](const RetainedCleanup& cleanup) { CleanupFinished(cleanup); });
    FCleanup->Start();
}

void Bridge::CleanupFinished(const RetainedCleanup& cleanup) {
    // Cards not reached by now show in Home Assistant anyway, unavailable, under the names
    // the broker still held.
    for (const auto& card : FCards)
        card->StartDiscovery(cleanup.LastNames(card->Name()));
}

void Bridge::Reload(const BridgeConfig& config, const BridgePasswords& passwords) {
    if (FShuttingDown)
        return;
    if (!(config.Broker == FConfig.Broker) || config.Prefix != FConfig.Prefix ||
        config.DiscoveryPrefix != FConfig.DiscoveryPrefix || config.Discovery != FConfig.Discovery)
        FLog(QStringLiteral("reload: the broker, prefix and discovery settings take effect at "
                            "the next start"));
    FPasswords.Cards = passwords.Cards;
    const CardReloadResult result = ReloadCards(
        FCards, config.Cards, passwords, [this](const CardConfig& card) { return MakeCard(card); },
        FLog);
    FCardsByName = IndexByName(FCards);
    FConfig.Cards = config.Cards;
    FLog(QStringLiteral("reload: %1 card(s) added, %2 restarted, %3 removed, %4 shown "
                        "differently, %5 unchanged")
             .arg(result.Added)
             .arg(result.Restarted)
             .arg(result.Removed)
             .arg(result.ShownDifferently)
             .arg(result.Unchanged));
    for (CardLink* card : result.Started) {
        card->Start();
        if (FBroker.IsConnected())
            card->PublishAll();
    }
    // What the removed cards and changed kinds leave behind goes now.
    BeginCleanup();
}

void Bridge::MessageReceived(const QString& topic, const QByteArray& payload, bool retained) {
    if (FShuttingDown)
        return;
    if (FClaim.Take(topic, payload, retained))
        return;
    // Commands first, the one path that waits on the bridge: no clean-up, state topic or
    // discovery entry is ever on a command topic.
    if (const auto command = FTopics.ParseCommandTopic(topic)) {
        RouteCommand(*command, topic, payload, retained, FCardsByName, FLog);
        return;
    }
    // A cover's position the broker kept from before this bridge started (a clean-up brings it).
    if (const auto cover = FTopics.ParseCoverPositionTopic(topic); cover && retained) {
        if (CardLink* card = FCardsByName.value(cover->first))
            card->RememberCoverPosition(cover->second, payload);
    }
    if (FCleanup && FCleanup->Take(topic, payload, retained))
        return;
    // The bridge's own state topics and the discovery entries come back only while a clean-up
    // listens for them.
    if (FOwnTopics.Covers(topic))
        return;
    if (FConfig.Discovery && topic == DiscoveryStatusTopic(FConfig.DiscoveryPrefix)) {
        if (payload.trimmed() == "online") {
            FLog(QStringLiteral("Home Assistant is online: publishing the discovery entries"));
            for (const auto& card : FCards)
                card->PublishDiscovery();
        }
        return;
    }
    FLog(QStringLiteral("ignored a message on %1").arg(topic));
}

void Bridge::OversizedMessage(const QString& topic, qsizetype size) {
    // Someone else's discovery entry seen by a clean-up: none of ours is so long.
    if (FOwnTopics.Covers(topic))
        return;
    FLog(QStringLiteral("ignored %1: %2 bytes, more than a command's %3")
             .arg(topic)
             .arg(size)
             .arg(MaximumCommandPayload));
}

void Bridge::Shutdown() {
    if (FShuttingDown)
        return;
    FShuttingDown = true;
    FLog(QStringLiteral("stopping"));
    FCleanup.reset();
    if (!FClaim.IsHeld()) {
        // The prefix may be another bridge's: nothing is said on it.
        for (const auto& card : FCards)
            card->Stop();
        FBroker.Leave();
        return;
    }
    FBroker.Close([this] {
        QList<int> ids;
        for (const auto& card : FCards)
            ids += card->PublishOffline();
        // Last and acknowledged: the broker takes messages in order, so its acknowledgement of
        // this one says it has all of them. Written is not enough: the broker may still be
        // sending when the connection closes, and a socket closed with unread data is reset,
        // which makes the broker drop whatever of ours it had not read yet.
        ids.append(FBroker.Client().Publish(FTopics.BridgeAvailability(), "offline", true, 1));
        return ids;
    });
    for (const auto& card : FCards)
        card->Stop();
}
