#pragma once

#include "HostLookup.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

// The non-blocking TCP client the card component talks through: a POSIX socket in the event
// loop (QSocketNotifier), names looked up by the C library off the loop (HostLookup). It does
// what the card needs and no more, so the programs need no network library beside Qt Core.
//  - An attempt tries the name's addresses in the resolver's order, each for at most
//    ConnectTimeoutMs; the last failure is the one reported.
//  - Every outcome arrives from the event loop, never from inside Open.
//  - DataWaiting is emitted whenever bytes arrive, also while a slot connected to it still
//    runs (the sign-in dialog runs its modal loop from inside one), and whenever a read leaves
//    bytes behind one more DataWaiting is posted, so no data waits for the card's next packet.
//  - Received bytes wait in a buffer of ReadBufferLimit bytes; while it is full the socket is
//    not read, so a card that floods faster than we read cannot grow our memory.
//  - The peer's ordinary close is a disconnect, not an error, and what the card sent before
//    closing is still delivered first; a reset is reported as the error it is, then the
//    disconnect.
//  - A frame goes straight to the system; only what it does not take at once waits, in order,
//    for the socket to become writable.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    enum class ErrorEvent { Lookup, Connect, Send, Receive, Close, General };

    static constexpr int ReadBufferLimit = 64 * 1024;
    // How long one address may take to answer before the next is tried: what Qt's sockets
    // allowed, far less than the kernel's two minutes of SYN retries.
    static constexpr int ConnectTimeoutMs = 30000;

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
    // still under way is dropped silently (its lookup abandoned, not waited for): it never
    // connected, so nothing is reported.
    void Close();
    bool Active() const { return FPhase == Phase::Connected; }
    qintptr Descriptor() const { return Active() ? FDescriptor : -1; }

    int SendBuf(const uint8_t* data, int count);
    // Up to maxCount bytes; 0 when none are waiting.
    int ReceiveBuf(uint8_t* data, int maxCount);
    // Received and not yet taken by ReceiveBuf; never more than ReadBufferLimit.
    int BytesWaiting() const { return static_cast<int>(FReadBuffer.size() - FReadOffset); }
    // Handed to the socket and not yet taken by the system.
    int BytesToWrite() const { return static_cast<int>(FWriteBuffer.size()); }

    // Stops every notification; used before the owner goes away so nothing reports to it.
    void Detach();

    // For tests: a network's failures without a network. Asked on every Open with the host;
    // nothing lets the attempt run as usual. LookupStatus fails the lookup (a getaddrinfo
    // status, with SystemError for EAI_SYSTEM); ConnectError ends the attempt to connect with
    // that errno, EINPROGRESS leaving it unanswered until DeadlineMs has passed; ReceiveError
    // fails the next read of an established connection.
    struct Fault {
        int LookupStatus = 0;
        int SystemError = 0;
        int ConnectError = 0;
        int DeadlineMs = ConnectTimeoutMs;
        int ReceiveError = 0;
    };
    using FaultSource = std::function<std::optional<Fault>(const QString& host)>;
    // nullptr: no faults. Returns the previous source.
    static FaultSource SetFaultSource(FaultSource source);

signals:
    void Connected();
    void Disconnected();
    void DataWaiting();
    void Error(ClientSocket::ErrorEvent event, int code);

private:
    enum class Phase { Idle, Lookup, Connecting, Connected };

    void OnLookupDone(const HostLookup::Result& result);
    void ConnectToNextAddress();
    void OnConnectAnswered();
    void OnConnectDeadline();
    void FailAttempt(ErrorEvent event, int code);
    void OnConnectionEstablished();
    void OnReadable();
    void OnWritable();
    // Sends what the system takes now; nothing when that ended the connection.
    std::optional<size_t> SendNow(const uint8_t* data, size_t count);
    // Reads from the system into the buffer until it is full or the system has nothing more;
    // false when the connection ended (error holds the errno of a failure, 0 for a close).
    bool FillReadBuffer(int& error);
    // The connection is over: the socket closed, then the error (if any), what the card sent
    // before, and Disconnected.
    void EndConnection(int error);
    void NotifyDataWaiting();
    void ApplyKeepAlive();
    // Closes the descriptor and its notifiers, stops the deadline; the buffers stay.
    void ReleaseSocket();
    void UpdateReadNotifier();

    QString FHost;
    uint16_t FPort = 0;
    std::optional<KeepAlive> FKeepAlive;
    Phase FPhase = Phase::Idle;
    // Changes whenever an attempt or connection starts or is dropped, so that what a handler
    // started or stopped is noticed by the loop that called it.
    int FGeneration = 0;

    HostLookup FLookup;
    std::vector<SocketAddress> FAddresses;
    size_t FNextAddress = 0;
    int FLastConnectError = 0;
    // The error SO_ERROR reported (and cleared) for a connection made and reset before the
    // attempt's outcome was read: told when the connection ends.
    int FConsumedError = 0;
    std::optional<Fault> FFault;
    QTimer FConnectDeadline;

    int FDescriptor = -1;
    std::unique_ptr<QSocketNotifier> FReadNotifier;
    std::unique_ptr<QSocketNotifier> FWriteNotifier;
    std::vector<uint8_t> FReadBuffer;
    size_t FReadOffset = 0;
    std::vector<uint8_t> FWriteBuffer;
    bool FNotifyPosted = false;
    bool FDetached = false;
};
