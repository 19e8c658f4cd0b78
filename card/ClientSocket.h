#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <optional>

// The non-blocking TCP client the card component talks through. It gives the component what
// it needs and hides two Qt habits:
//  - readyRead is not emitted again while a slot connected to it still runs (the sign-in
//    dialog runs its modal loop from inside one). We listen to channelReadyRead, which Qt
//    emits even then, and whenever a read leaves bytes behind we post one more DataWaiting,
//    so no data waits for the next packet from the card.
//  - a peer's ordinary close arrives as RemoteHostClosedError; that is a disconnect, not an
//    error, and what the card sent before closing is still delivered first. A reset arrives as
//    the very same error (Qt reads ECONNRESET as an end of file and closes its descriptor at
//    once), so we keep a duplicate of the descriptor while connected and ask the system how
//    the connection ended: a reset is reported as the error it is, then the disconnect.
//  - write and flush turn Qt's write notifier on and off for every frame, and each turn wakes
//    the event loop once more; a frame goes straight to the system instead while nothing
//    waits in Qt's buffer (WriteNow), in order with whatever does.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    enum class ErrorEvent { Lookup, Connect, Send, Receive, Close, General };

    explicit ClientSocket(QObject* parent = nullptr);
    ~ClientSocket() override;

    // TCP keep-alive and the bound on sent data that stays unacknowledged (TCP_USER_TIMEOUT):
    // the card protocol has no heartbeat of its own.
    struct KeepAlive {
        int IdleSeconds = 0;
        int IntervalSeconds = 0;
        int ProbeCount = 0;
        int UnacknowledgedDataTimeoutMs = 0;
    };

    void SetHost(const QString& host) { FHost = host; }
    // Set on every connection from the next one on; none unless set.
    void SetKeepAlive(const KeepAlive& keepAlive) { FKeepAlive = keepAlive; }
    void SetPort(uint16_t port) { FPort = port; }

    // Starts a lookup and connection attempt and returns. An earlier attempt still under way
    // is dropped silently. Throws Exception when the attempt cannot start (no host given),
    // after emitting Disconnected.
    void Open();
    // Ends an established connection; Disconnected is emitted before Close returns. An attempt
    // still under way is dropped silently: it never connected, so nothing is reported.
    void Close();
    bool Active() const { return FSocket->state() == QAbstractSocket::ConnectedState; }
    qintptr Descriptor() const { return Active() ? FSocket->socketDescriptor() : -1; }

    int SendBuf(const uint8_t* data, int count);
    // Up to maxCount bytes; 0 when none are waiting.
    int ReceiveBuf(uint8_t* data, int maxCount);

    // Stops every notification; used before the owner goes away so nothing reports to it.
    void Detach();

    // Makes the QTcpSocket that each new ClientSocket talks through (the factory gets the
    // parent to give it). Tests put in a socket that fails the way a network does, a time-out
    // or an unreachable host, without a packet leaving the machine. nullptr restores the plain
    // QTcpSocket; the previous factory is returned.
    using SocketFactory = std::function<QTcpSocket*(QObject* parent)>;
    static SocketFactory SetSocketFactory(SocketFactory factory);

signals:
    void Connected();
    void Disconnected();
    void DataWaiting();
    void Error(ClientSocket::ErrorEvent event, int code);

private:
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnSocketDisconnected();
    void NotifyDataWaiting();
    // The duplicate descriptor: taken once connected, given back whenever the connection ends
    // (the socket is closed only when every descriptor of it is).
    void KeepDescriptor();
    void ReleaseDescriptor();
    bool PeerReset() const;
    void ApplyKeepAlive();

    enum class Phase { Idle, Lookup, Connecting, Connected };

    QTcpSocket* FSocket;
    int FKeptDescriptor = -1;
    QString FHost;
    uint16_t FPort = 0;
    std::optional<KeepAlive> FKeepAlive;
    Phase FPhase = Phase::Idle;
    bool FClosingLocally = false;
    bool FNotifyPosted = false;
    bool FDetached = false;
};
