#include "BrokerLink.h"

#include "ExceptionHandler.h"
#include "HostAndPort.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QUuid>


namespace {

QString NewClientId() {
    // Unique, so that a second bridge on the same broker never pushes this one off.
    return QStringLiteral("vm201-mqtt-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

BrokerLink::BrokerLink(const BrokerConfig& broker, const QString& brokerPassword,
                       const QString& willTopic, LogLine log, QObject* parent)
    : QObject(parent), FBroker(broker), FLog(std::move(log)), FClientId(NewClientId()),
      FClient(FClientId), FBackoff({FirstRetryMs, MaximumRetryMs, StableConnectionMs},
                                   [] { return QRandomGenerator::global()->generateDouble(); }) {
    FClock.start();
    FClient.SetWill(willTopic, "offline", true);
    if (!FBroker.User.isEmpty())
        FClient.SetCredentials(FBroker.User, brokerPassword);
    if (!FBroker.CaFile.isEmpty())
        FClient.SetTls(FBroker.CaFile);

    connect(&FClient, &MosquittoClient::Connected, this,
            [this] { platform::Guarded([this] { OnConnected(); }); });
    connect(&FClient, &MosquittoClient::ConnectionRefused, this, [this](const QString& reason) {
        platform::Guarded([this, &reason] { FLog(QStringLiteral("broker: refused: ") + reason); });
    });
    connect(&FClient, &MosquittoClient::Disconnected, this,
            [this](bool requested, const QString& reason) {
                platform::Guarded([&] { OnDisconnected(requested, reason); });
            });
    connect(&FClient, &MosquittoClient::Published, this,
            [this](int messageId) { platform::Guarded([&] { OnPublished(messageId); }); });

    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { Connect(); }); });
    FCloseTimer.setSingleShot(true);
    FCloseTimer.setInterval(CloseTimeoutMs);
    connect(&FCloseTimer, &QTimer::timeout, this, [this] {
        platform::Guarded([this] {
            FLog(QStringLiteral("broker: the last messages could not be written in time"));
            FinishClosing();
        });
    });
}

BrokerLink::~BrokerLink() = default;

QString BrokerLink::Address() const {
    return HostAndPortText(FBroker.Host, FBroker.Port);
}

void BrokerLink::Start() {
    Connect();
}

void BrokerLink::Connect() {
    if (FClosing)
        return;
    const QString& host = FBroker.Host;
    // libmosquitto looks a name up with a blocking call on this thread, which would hold up
    // every card: the name is looked up here first, without blocking, and libmosquitto gets
    // the address.
    if (!QHostAddress(host).isNull()) {
        FTargets = {host};
        FTarget = 0;
        ConnectToNext(QString());
        return;
    }
    FLog(QStringLiteral("broker: looking up %1").arg(host));
    FLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        platform::Guarded([this, &info] { LookedUp(info); });
    });
}

void BrokerLink::LookedUp(const QHostInfo& info) {
    FLookupId = -1;
    if (FClosing)
        return;
    const QString& host = FBroker.Host;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        RetryLater(QStringLiteral("cannot look up %1: %2").arg(host, info.errorString()));
        return;
    }
    FTargets.clear();
    FTarget = 0;
    if (!FBroker.CaFile.isEmpty()) {
        // libmosquitto checks the certificate against the host it is given and has no other
        // setting for the name to check: with TLS it gets the name, and looks it up once more
        // itself (normally answered at once from the resolver's cache, the look-up just made).
        FTargets.append(host);
    } else {
        for (const QHostAddress& address : info.addresses())
            FTargets.append(address.toString());
    }
    ConnectToNext(QString());
}

void BrokerLink::ConnectToNext(const QString& previousFailure) {
    QString failure = previousFailure;
    while (FTarget < FTargets.size()) {
        const QString& target = FTargets[FTarget++];
        FLog(QStringLiteral("broker: connecting to %1%2")
                 .arg(Address() + (target == FBroker.Host ? QString()
                                                          : QStringLiteral(" (%1)").arg(target)),
                      FBroker.CaFile.isEmpty() ? QString() : QStringLiteral(" (TLS)")));
        FConnectedOnce = false;
        failure = FClient.ConnectToBroker(target, FBroker.Port, KeepAliveSeconds);
        if (failure.isEmpty())
            return;
    }
    RetryLater(failure.isEmpty() ? QStringLiteral("cannot connect") : failure);
}

void BrokerLink::RetryLater(const QString& why) {
    const int delayMs = FBackoff.NextDelayMs(FClock.elapsed());
    FLog(QStringLiteral("broker: %1; next attempt in %2 s")
             .arg(why)
             .arg(delayMs / 1000.0, 0, 'f', 1));
    FRetryTimer.start(delayMs);
}

void BrokerLink::OnConnected() {
    FConnectedOnce = true;
    FLog(QStringLiteral("broker: connected to %1").arg(Address()));
    FBackoff.ConnectionUp(FClock.elapsed());
    emit Connected();
}

void BrokerLink::OnDisconnected(bool requested, const QString& reason) {
    if (FClosing) {
        if (requested)
            FLog(QStringLiteral("broker: disconnected"));
        FinishClosing();
        return;
    }
    if (FConnectedOnce)
        emit ConnectionLost();
    const QString why = reason.isEmpty() ? QStringLiteral("connection ended")
                                         : QStringLiteral("connection ended: ") + reason;
    // An address that did not take the connection: the next one the name has, at once.
    if (!FConnectedOnce && FTarget < FTargets.size()) {
        FLog(QStringLiteral("broker: ") + why);
        ConnectToNext(why);
        return;
    }
    RetryLater(why);
}

void BrokerLink::Close(const std::function<QList<int>()>& publishLast) {
    if (FClosing)
        return;
    FClosing = true;
    FRetryTimer.stop();
    if (FLookupId >= 0)
        QHostInfo::abortHostLookup(FLookupId);
    if (!FClient.IsConnected()) {
        FinishClosing();
        return;
    }
    FCloseTimer.start();
    // A message counts as done once written (QoS 0) or acknowledged (QoS 1); a write can happen
    // inside Publish itself, before its id is known here, hence the two sets.
    for (int id : publishLast()) {
        if (id >= 0 && !FWritten.contains(id))
            FUnwritten.insert(id);
    }
    FLastQueued = true;
    if (FUnwritten.isEmpty())
        FClient.Disconnect();
}

void BrokerLink::Leave() {
    Close([] { return QList<int>(); });
}

void BrokerLink::OnPublished(int messageId) {
    if (!FClosing)
        return;
    FWritten.insert(messageId);
    if (FUnwritten.remove(messageId) && FUnwritten.isEmpty() && FLastQueued)
        FClient.Disconnect();
}

void BrokerLink::FinishClosing() {
    if (FClosed)
        return;
    FClosed = true;
    FCloseTimer.stop();
    emit Closed();
}
