#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "MosquittoClient.h"
#include "ReconnectBackoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

class QHostInfo;

// The connection to the broker, kept up: the broker's name looked up without blocking, each of
// its addresses tried in turn, a growing delay between attempts by the cards' rule (doubling,
// up to a fifth shorter at random so that bridges that lost one broker do not all come back in
// the same instant, and short again after a connection that lasted), and at the end the last
// messages written before the connection is closed. What is sent and subscribed once a
// connection stands is the bridge's to decide (Connected).
class BrokerLink : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstRetryMs = 1000;
    static constexpr int MaximumRetryMs = 60000;
    // A connection that stood this long was a good one: the next delay is the first again.
    static constexpr int StableConnectionMs = 60000;
    static constexpr int KeepAliveSeconds = 30;
    // How long Close waits for its last messages to be written.
    static constexpr int CloseTimeoutMs = 3000;

    // Throws Exception when the broker client cannot be set up (a CA file it cannot use).
    BrokerLink(const BrokerConfig& broker, const QString& brokerPassword, const QString& willTopic,
               LogLine log, QObject* parent = nullptr);
    ~BrokerLink() override;

    void Start();
    // Stops trying; with a connection standing, sends the last messages (publishLast returns
    // their ids) and waits (a bounded time) until they are written, then disconnects. Closed
    // follows in every case.
    void Close(const std::function<QList<int>()>& publishLast);
    // Ends a standing connection at once and cleanly (the broker drops the last will), then
    // Closed.
    void Leave();

    bool IsConnected() const { return FClient.IsConnected(); }
    bool IsClosing() const { return FClosing; }
    MosquittoClient& Client() { return FClient; }
    // Unique to this bridge: how the broker and other bridges tell it apart.
    const QString& ClientId() const { return FClientId; }
    QString Address() const;

signals:
    void Connected();
    // A connection that stood has ended; the next attempt is under way or due.
    void ConnectionLost();
    void Closed();

private:
    void Connect();
    void LookedUp(const QHostInfo& info);
    void ConnectToNext(const QString& previousFailure);
    void RetryLater(const QString& why);
    void OnConnected();
    void OnDisconnected(bool requested, const QString& reason);
    void OnPublished(int messageId);
    void FinishClosing();

    BrokerConfig FBroker;
    LogLine FLog;
    QString FClientId;
    MosquittoClient FClient;
    QTimer FRetryTimer;
    // The pending look-up of the broker's name, or -1.
    int FLookupId = -1;
    // What the current attempt connects to, in turn: the addresses the name had (or the name
    // itself, with TLS), and the next to try.
    QStringList FTargets;
    qsizetype FTarget = 0;
    bool FConnectedOnce = false;
    QElapsedTimer FClock;
    ReconnectBackoff FBackoff;
    bool FClosing = false;
    bool FClosed = false;
    // Close: the last messages not yet written, and whether all have been handed over.
    QSet<int> FUnwritten;
    QSet<int> FWritten;
    bool FLastQueued = false;
    QTimer FCloseTimer;
};
