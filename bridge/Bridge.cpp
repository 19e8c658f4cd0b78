#include "Bridge.h"

#include "ExceptionHandler.h"
#include "HostAndPort.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUuid>

#include <algorithm>

namespace {

QString ClientId() {
    // Unique, so that a second bridge on the same broker never pushes this one off.
    return QStringLiteral("vm201-mqtt-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Whether two configurations of a card reach it the same way: then a reload keeps its
// connection.
bool SameConnection(const CardConfig& left, const CardConfig& right) {
    return left.Host == right.Host && left.Port == right.Port && left.User == right.User &&
           left.PasswordFile == right.PasswordFile;
}

} // namespace

Bridge::Bridge(const BridgeConfig& config, const BridgePasswords& passwords, LogLine log,
               QObject* parent)
    : QObject(parent), FConfig(config), FTopics(config.Prefix), FLog(std::move(log)),
      FClient(ClientId()) {
    FClient.SetWill(FTopics.BridgeAvailability(), "offline", true);
    if (!FConfig.Broker.User.isEmpty())
        FClient.SetCredentials(FConfig.Broker.User, passwords.Broker);
    if (!FConfig.Broker.CaFile.isEmpty())
        FClient.SetTls(FConfig.Broker.CaFile);

    for (const CardConfig& card : FConfig.Cards)
        FCards.push_back(MakeCard(card, passwords));
    FCleanupFence = FTopics.Prefix() + QStringLiteral("/fence/") +
                    QUuid::createUuid().toString(QUuid::Id128).left(12);

    connect(&FClient, &MosquittoClient::Connected, this,
            [this] { platform::Guarded([this] { BrokerConnected(); }); });
    connect(&FClient, &MosquittoClient::ConnectionRefused, this, [this](const QString& reason) {
        platform::Guarded([this, &reason] { FLog(QStringLiteral("broker: refused: ") + reason); });
    });
    connect(&FClient, &MosquittoClient::Disconnected, this,
            [this](bool requested, const QString& reason) {
                platform::Guarded([&] { BrokerDisconnected(requested, reason); });
            });
    connect(&FClient, &MosquittoClient::MessageReceived, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                platform::Guarded([&] { MessageReceived(topic, payload, retained); });
            });
    // A payload no command or discovery entry comes near is refused before it is copied.
    FClient.SetMaximumPayload(RetainedCleanup::MaximumEntrySize);
    connect(&FClient, &MosquittoClient::OversizedMessage, this,
            [this](const QString& topic, qsizetype size) {
                platform::Guarded([&] {
                    // Someone else's discovery entry seen by a clean-up: none of ours is so long.
                    if (RetainedCleanup(FTopics, FConfig.DiscoveryPrefix, {}, {}).Covers(topic))
                        return;
                    FLog(QStringLiteral("ignored %1: %2 bytes, more than a command's %3")
                             .arg(topic)
                             .arg(size)
                             .arg(MaximumCommandPayload));
                });
            });
    connect(&FClient, &MosquittoClient::Published, this,
            [this](int messageId) { platform::Guarded([&] { Published(messageId); }); });

    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { ConnectBroker(); }); });
    FCleanupTimer.setSingleShot(true);
    FCleanupTimer.setInterval(CleanupWindowMs);
    connect(&FCleanupTimer, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { FinishCleanup(); }); });
    FShutdownTimer.setSingleShot(true);
    FShutdownTimer.setInterval(ShutdownTimeoutMs);
    connect(&FShutdownTimer, &QTimer::timeout, this, [this] {
        platform::Guarded([this] {
            FLog(QStringLiteral("broker: the last messages could not be written in time"));
            FinishShutdown();
        });
    });
}

std::unique_ptr<CardLink> Bridge::MakeCard(const CardConfig& card,
                                           const BridgePasswords& passwords) {
    CardLink::Settings settings;
    settings.Card = card;
    settings.Password = passwords.Cards.value(card.Name);
    settings.DiscoveryPrefix = FConfig.Discovery ? FConfig.DiscoveryPrefix : QString();
    settings.Verbose = FConfig.Verbose;
    return std::make_unique<CardLink>(
        settings, FTopics,
        [this](const QString& topic, const QByteArray& payload) {
            return PublishRetained(topic, payload);
        },
        FLog);
}

Bridge::~Bridge() {
    // The cards go first: their sessions may still report while closing, and publish.
    FCards.clear();
}

QString Bridge::BrokerAddress() const {
    return HostAndPortText(FConfig.Broker.Host, FConfig.Broker.Port);
}

void Bridge::Start() {
    for (const auto& card : FCards)
        card->Start();
    ConnectBroker();
}

int Bridge::PublishRetained(const QString& topic, const QByteArray& payload) {
    return FClient.Publish(topic, payload, true);
}

void Bridge::ConnectBroker() {
    if (FShuttingDown)
        return;
    const QString& host = FConfig.Broker.Host;
    // libmosquitto looks a name up with a blocking call on this thread, which would hold up
    // every card: the name is looked up here first, without blocking, and libmosquitto gets
    // the address.
    if (!QHostAddress(host).isNull()) {
        FBrokerTargets = {host};
        FBrokerTarget = 0;
        ConnectBrokerToNext(QString());
        return;
    }
    FLog(QStringLiteral("broker: looking up %1").arg(host));
    FLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        platform::Guarded([this, &info] { BrokerLookedUp(info); });
    });
}

void Bridge::BrokerLookedUp(const QHostInfo& info) {
    FLookupId = -1;
    if (FShuttingDown)
        return;
    const QString& host = FConfig.Broker.Host;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        RetryBrokerLater(QStringLiteral("cannot look up %1: %2").arg(host, info.errorString()));
        return;
    }
    FBrokerTargets.clear();
    FBrokerTarget = 0;
    if (!FConfig.Broker.CaFile.isEmpty()) {
        // libmosquitto checks the certificate against the host it is given and has no other
        // setting for the name to check: with TLS it gets the name, and looks it up once more
        // itself (normally answered at once from the resolver's cache, the look-up just made).
        FBrokerTargets.append(host);
    } else {
        for (const QHostAddress& address : info.addresses())
            FBrokerTargets.append(address.toString());
    }
    ConnectBrokerToNext(QString());
}

void Bridge::ConnectBrokerToNext(const QString& previousFailure) {
    QString failure = previousFailure;
    while (FBrokerTarget < FBrokerTargets.size()) {
        const QString& target = FBrokerTargets[FBrokerTarget++];
        FLog(QStringLiteral("broker: connecting to %1%2")
                 .arg(BrokerAddress() + (target == FConfig.Broker.Host
                                             ? QString()
                                             : QStringLiteral(" (%1)").arg(target)),
                      FConfig.Broker.CaFile.isEmpty() ? QString() : QStringLiteral(" (TLS)")));
        FBrokerConnectedOnce = false;
        failure = FClient.ConnectToBroker(target, FConfig.Broker.Port, KeepAliveSeconds);
        if (failure.isEmpty())
            return;
    }
    RetryBrokerLater(failure.isEmpty() ? QStringLiteral("cannot connect") : failure);
}

void Bridge::RetryBrokerLater(const QString& why) {
    FLog(QStringLiteral("broker: %1; next attempt in %2 s").arg(why).arg(FRetryDelayMs / 1000));
    FRetryTimer.start(FRetryDelayMs);
    FRetryDelayMs = std::min(FRetryDelayMs * 2, MaximumBrokerRetryMs);
}

void Bridge::BrokerConnected() {
    FBrokerConnectedOnce = true;
    FLog(QStringLiteral("broker: connected to %1").arg(BrokerAddress()));
    FRetryDelayMs = FirstBrokerRetryMs;
    for (const QString& pattern : FTopics.CommandSubscriptions())
        FClient.Subscribe(pattern);
    if (FConfig.Discovery)
        FClient.Subscribe(DiscoveryStatusTopic(FConfig.DiscoveryPrefix));
    PublishRetained(FTopics.BridgeAvailability(), "online");
    for (const auto& card : FCards)
        card->PublishAll();
    if (FCleanupDue)
        BeginCleanup();
}

void Bridge::BeginCleanup() {
    FCleanupDue = true;
    if (!FClient.IsConnected() || FCleanup)
        return;
    QStringList wanted;
    QStringList names;
    for (const auto& card : FCards) {
        wanted += card->DiscoveryTopics();
        names.append(card->Name());
    }
    FCleanup = std::make_unique<RetainedCleanup>(FTopics, FConfig.DiscoveryPrefix, wanted, names);
    for (const QString& pattern : FCleanup->Subscriptions())
        FClient.Subscribe(pattern);
    // A broker hands the retained messages of a subscription back before what is published
    // after it, as Mosquitto does: the fence coming back ends the wait early. One that does not
    // (a cluster) still has the whole window.
    FClient.Subscribe(FCleanupFence);
    // Numbered: the fence of a clean-up that a reload cut short must not end this one.
    FClient.Publish(FCleanupFence, QByteArray::number(++FCleanupRound), false);
    FCleanupTimer.start();
}

void Bridge::FinishCleanup() {
    FCleanupTimer.stop();
    if (!FCleanup)
        return;
    const std::unique_ptr<RetainedCleanup> cleanup = std::move(FCleanup);
    if (!FClient.IsConnected())
        return;
    for (const QString& pattern : cleanup->Subscriptions())
        FClient.Unsubscribe(pattern);
    FClient.Unsubscribe(FCleanupFence);
    FCleanupDue = false;
    const QStringList stale = cleanup->Stale();
    for (const QString& topic : stale) {
        if (FConfig.Verbose)
            FLog(QStringLiteral("clearing %1").arg(topic));
        PublishRetained(topic, QByteArray());
    }
    if (!stale.isEmpty())
        FLog(QStringLiteral("cleared %1 retained topic(s) the configuration no longer has")
                 .arg(stale.size()));
    // Cards not reached by now show in Home Assistant anyway, unavailable, under the names
    // the broker still held.
    for (const auto& card : FCards)
        card->StartDiscovery(cleanup->LastNames(card->Name()));
}

void Bridge::Reload(const BridgeConfig& config, const BridgePasswords& passwords) {
    if (FShuttingDown)
        return;
    if (!(config.Broker == FConfig.Broker) || config.Prefix != FConfig.Prefix ||
        config.DiscoveryPrefix != FConfig.DiscoveryPrefix || config.Discovery != FConfig.Discovery)
        FLog(QStringLiteral("reload: the broker, prefix and discovery settings take effect at "
                            "the next start"));
    std::vector<std::unique_ptr<CardLink>> kept;
    QList<CardLink*> started;
    int added = 0;
    int restarted = 0;
    int changed = 0;
    for (const CardConfig& card : config.Cards) {
        const QString password = passwords.Cards.value(card.Name);
        auto old = std::find_if(FCards.begin(), FCards.end(), [&](const auto& link) {
            return link && link->Name() == card.Name;
        });
        if (old != FCards.end() && (*old)->Password() == password &&
            SameConnection((*old)->Config(), card)) {
            // Only how Home Assistant shows it changed, if anything: the connection stays.
            if (!((*old)->Config() == card)) {
                ++changed;
                (*old)->SetConfig(card);
            }
            kept.push_back(std::move(*old));
            continue;
        }
        if (old != FCards.end()) {
            ++restarted;
            (*old)->PublishOffline();
            (*old)->Stop();
            old->reset();
        } else {
            ++added;
        }
        kept.push_back(MakeCard(card, passwords));
        started.append(kept.back().get());
    }
    int removed = 0;
    for (auto& link : FCards) {
        if (!link)
            continue;
        ++removed;
        FLog(QStringLiteral("card %1: removed from the configuration").arg(link->Name()));
        link->PublishOffline();
        link->Stop();
        link.reset();
    }
    FCards = std::move(kept);
    FConfig.Cards = config.Cards;
    FLog(QStringLiteral("reload: %1 card(s) added, %2 restarted, %3 removed, %4 shown "
                        "differently, %5 unchanged")
             .arg(added)
             .arg(restarted)
             .arg(removed)
             .arg(changed)
             .arg(static_cast<qsizetype>(FCards.size()) - added - restarted - changed));
    for (CardLink* card : started) {
        card->Start();
        if (FClient.IsConnected())
            card->PublishAll();
    }
    // What the removed cards and changed kinds leave behind goes now.
    FCleanup.reset();
    FCleanupTimer.stop();
    BeginCleanup();
}

void Bridge::BrokerDisconnected(bool requested, const QString& reason) {
    if (FShuttingDown) {
        if (requested)
            FLog(QStringLiteral("broker: disconnected"));
        FinishShutdown();
        return;
    }
    // The clean-up's subscriptions went with the connection: the next connection starts it anew.
    FCleanup.reset();
    FCleanupTimer.stop();
    const QString why = reason.isEmpty() ? QStringLiteral("connection ended")
                                         : QStringLiteral("connection ended: ") + reason;
    // An address that did not take the connection: the next one the name has, at once.
    if (!FBrokerConnectedOnce && FBrokerTarget < FBrokerTargets.size()) {
        FLog(QStringLiteral("broker: ") + why);
        ConnectBrokerToNext(why);
        return;
    }
    RetryBrokerLater(why);
}

void Bridge::MessageReceived(const QString& topic, const QByteArray& payload, bool retained) {
    if (FShuttingDown)
        return;
    if (topic == FCleanupFence) {
        if (payload == QByteArray::number(FCleanupRound))
            FinishCleanup();
        return;
    }
    // The bridge's own state topics and the discovery entries come back only while a clean-up
    // listens for them.
    // A cover's position the broker kept from before this bridge started.
    if (const auto cover = FTopics.ParseCoverPositionTopic(topic); cover && retained) {
        for (const auto& card : FCards) {
            if (card->Name() == cover->first)
                card->RememberCoverPosition(cover->second, payload);
        }
    }
    const RetainedCleanup matcher(FTopics, FConfig.DiscoveryPrefix, {}, {});
    if (matcher.Covers(topic)) {
        if (FCleanup)
            FCleanup->Look(topic, payload, retained);
        return;
    }
    if (FConfig.Discovery && topic == DiscoveryStatusTopic(FConfig.DiscoveryPrefix)) {
        if (payload.trimmed() == "online") {
            FLog(QStringLiteral("Home Assistant is online: publishing the discovery entries"));
            for (const auto& card : FCards)
                card->PublishDiscovery();
        }
        return;
    }
    const auto command = FTopics.ParseCommandTopic(topic);
    if (!command) {
        FLog(QStringLiteral("ignored a message on %1").arg(topic));
        return;
    }
    if (payload.size() > MaximumCommandPayload) {
        FLog(QStringLiteral("ignored %1: %2 bytes, more than a command's %3")
                 .arg(topic)
                 .arg(payload.size())
                 .arg(MaximumCommandPayload));
        return;
    }
    // A retained command would switch the relay again at every reconnection: it is stale.
    if (retained) {
        FLog(QStringLiteral("ignored the retained command on %1 (publish commands without "
                            "retain)")
                 .arg(topic));
        return;
    }
    for (const auto& card : FCards) {
        if (card->Name() == command->Card) {
            card->HandleCommand(topic, *command, payload);
            return;
        }
    }
    FLog(QStringLiteral("ignored %1: there is no card '%2'").arg(topic, command->Card));
}

void Bridge::Shutdown() {
    if (FShuttingDown)
        return;
    FShuttingDown = true;
    FRetryTimer.stop();
    if (FLookupId >= 0)
        QHostInfo::abortHostLookup(FLookupId);
    FLog(QStringLiteral("stopping"));
    if (!FClient.IsConnected()) {
        for (const auto& card : FCards)
            card->Stop();
        FinishShutdown();
        return;
    }
    FShutdownTimer.start();
    // A message counts as done once written (QoS 0) or acknowledged (QoS 1); a write can happen
    // inside Publish itself, before its id is known here, hence the two sets.
    QList<int> ids;
    for (const auto& card : FCards)
        ids += card->PublishOffline();
    // Last and acknowledged: the broker takes messages in order, so its acknowledgement of this
    // one says it has all of them. Written is not enough: the broker may still be sending when
    // the connection closes, and a socket closed with unread data is reset, which makes the
    // broker drop whatever of ours it had not read yet.
    ids.append(FClient.Publish(FTopics.BridgeAvailability(), "offline", true, 1));
    for (int id : ids) {
        if (id >= 0 && !FWritten.contains(id))
            FUnwritten.insert(id);
    }
    FOfflineQueued = true;
    for (const auto& card : FCards)
        card->Stop();
    if (FUnwritten.isEmpty())
        FClient.Disconnect();
}

void Bridge::Published(int messageId) {
    if (!FShuttingDown)
        return;
    FWritten.insert(messageId);
    if (FUnwritten.remove(messageId) && FUnwritten.isEmpty() && FOfflineQueued)
        FClient.Disconnect();
}

void Bridge::FinishShutdown() {
    if (FFinished)
        return;
    FFinished = true;
    FShutdownTimer.stop();
    emit Finished();
}
