#include "Bridge.h"

#include "ExceptionHandler.h"
#include "HostAndPort.h"

#include <QUuid>

namespace {

QString ClientId() {
    // Unique, so that a second bridge on the same broker never pushes this one off.
    return QStringLiteral("vm201-mqtt-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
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

    const auto publish = [this](const QString& topic, const QByteArray& payload) {
        return PublishRetained(topic, payload);
    };
    for (const CardConfig& card : FConfig.Cards) {
        CardLink::Settings settings;
        settings.Card = card;
        settings.Password = passwords.Cards.value(card.Name);
        settings.DiscoveryPrefix = FConfig.Discovery ? FConfig.DiscoveryPrefix : QString();
        settings.Verbose = FConfig.Verbose;
        FCards.push_back(std::make_unique<CardLink>(settings, FTopics, publish, FLog));
    }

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
    connect(&FClient, &MosquittoClient::Published, this,
            [this](int messageId) { platform::Guarded([&] { Published(messageId); }); });

    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { ConnectBroker(); }); });
    FShutdownTimer.setSingleShot(true);
    FShutdownTimer.setInterval(ShutdownTimeoutMs);
    connect(&FShutdownTimer, &QTimer::timeout, this, [this] {
        platform::Guarded([this] {
            FLog(QStringLiteral("broker: the last messages could not be written in time"));
            FinishShutdown();
        });
    });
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
    FLog(QStringLiteral("broker: connecting to %1%2")
             .arg(BrokerAddress(),
                  FConfig.Broker.CaFile.isEmpty() ? QString() : QStringLiteral(" (TLS)")));
    const QString failure =
        FClient.ConnectToBroker(FConfig.Broker.Host, FConfig.Broker.Port, KeepAliveSeconds);
    if (!failure.isEmpty())
        RetryBrokerLater(failure);
}

void Bridge::RetryBrokerLater(const QString& why) {
    FLog(QStringLiteral("broker: %1; next attempt in %2 s").arg(why).arg(FRetryDelayMs / 1000));
    FRetryTimer.start(FRetryDelayMs);
    FRetryDelayMs = std::min(FRetryDelayMs * 2, MaximumBrokerRetryMs);
}

void Bridge::BrokerConnected() {
    FLog(QStringLiteral("broker: connected to %1").arg(BrokerAddress()));
    FRetryDelayMs = FirstBrokerRetryMs;
    for (const QString& pattern : FTopics.CommandSubscriptions())
        FClient.Subscribe(pattern);
    if (FConfig.Discovery)
        FClient.Subscribe(DiscoveryStatusTopic(FConfig.DiscoveryPrefix));
    PublishRetained(FTopics.BridgeAvailability(), "online");
    for (const auto& card : FCards)
        card->PublishAll();
}

void Bridge::BrokerDisconnected(bool requested, const QString& reason) {
    if (FShuttingDown) {
        if (requested)
            FLog(QStringLiteral("broker: disconnected"));
        FinishShutdown();
        return;
    }
    RetryBrokerLater(reason.isEmpty() ? QStringLiteral("connection ended")
                                      : QStringLiteral("connection ended: ") + reason);
}

void Bridge::MessageReceived(const QString& topic, const QByteArray& payload, bool retained) {
    if (FShuttingDown)
        return;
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
    FLog(QStringLiteral("stopping"));
    if (!FClient.IsConnected()) {
        for (const auto& card : FCards)
            card->Stop();
        FinishShutdown();
        return;
    }
    FShutdownTimer.start();
    // A QoS 0 message counts as done once written; a write can happen inside Publish itself,
    // before its id is known here, hence the two sets.
    QList<int> ids;
    for (const auto& card : FCards)
        ids.append(card->PublishOffline());
    ids.append(PublishRetained(FTopics.BridgeAvailability(), "offline"));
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
