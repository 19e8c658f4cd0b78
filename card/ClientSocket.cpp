#include "ClientSocket.h"

#include "Exceptions.h"
#include "SocketErrors.h"
#include "SocketWrite.h"

#include <QMetaObject>

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A card that floods faster than we read must not grow our memory without bound. Once this
// buffer is full Qt stops reading the socket until a read asks it for more than it holds; the
// limit is no multiple of the 1023-byte reads, so draining a full buffer always ends with such
// a read.
constexpr qint64 ReadBufferLimit = 64 * 1024;
static_assert(ReadBufferLimit % 1023 != 0);

ClientSocket::SocketFactory& CurrentSocketFactory() {
    static ClientSocket::SocketFactory factory;
    return factory;
}

QTcpSocket* MakeSocket(QObject* parent) {
    if (CurrentSocketFactory())
        return CurrentSocketFactory()(parent);
    return new QTcpSocket(parent);
}

} // namespace

ClientSocket::SocketFactory ClientSocket::SetSocketFactory(SocketFactory factory) {
    SocketFactory previous = std::move(CurrentSocketFactory());
    CurrentSocketFactory() = std::move(factory);
    return previous;
}

ClientSocket::ClientSocket(QObject* parent) : QObject(parent), FSocket(MakeSocket(this)) {
    FSocket->setReadBufferSize(ReadBufferLimit);
    connect(FSocket, &QTcpSocket::hostFound, this, [this] {
        if (FPhase == Phase::Lookup)
            FPhase = Phase::Connecting;
    });
    connect(FSocket, &QTcpSocket::connected, this, [this] {
        FPhase = Phase::Connected;
        KeepDescriptor();
        ApplyKeepAlive();
        emit Connected();
    });
    connect(FSocket, &QTcpSocket::disconnected, this, &ClientSocket::OnSocketDisconnected);
    connect(FSocket, &QTcpSocket::channelReadyRead, this, [this](int) { emit DataWaiting(); });
    connect(FSocket, &QTcpSocket::errorOccurred, this, &ClientSocket::OnSocketError);
}

ClientSocket::~ClientSocket() {
    Detach();
    ReleaseDescriptor();
}

void ClientSocket::Detach() {
    if (FDetached)
        return;
    FDetached = true;
    FSocket->disconnect(this);
    disconnect();
    ReleaseDescriptor();
    FSocket->abort();
}

// Short keep-alive times: the kernel's default would notice a peer that lost power only after
// two hours. Keep-alive is silent while sent data waits to be acknowledged, and the kernel then
// retransmits for some 15 minutes: the user time-out bounds that.
void ClientSocket::ApplyKeepAlive() {
    const qintptr descriptor = FSocket->socketDescriptor();
    if (!FKeepAlive || descriptor < 0)
        return;
    const int socket = static_cast<int>(descriptor);
    const int on = 1;
    const int idle = FKeepAlive->IdleSeconds;
    const int interval = FKeepAlive->IntervalSeconds;
    const int count = FKeepAlive->ProbeCount;
    const auto userTimeout = static_cast<unsigned int>(FKeepAlive->UnacknowledgedDataTimeoutMs);
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

void ClientSocket::KeepDescriptor() {
    ReleaseDescriptor();
    const qintptr descriptor = FSocket->socketDescriptor();
    if (descriptor >= 0)
        FKeptDescriptor = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

void ClientSocket::ReleaseDescriptor() {
    if (FKeptDescriptor >= 0)
        ::close(FKeptDescriptor);
    FKeptDescriptor = -1;
}

// After Qt has closed its descriptor on a "remote close": a connection that ended with the
// peer's FIN waits in CLOSE_WAIT for our side; one that the peer reset is CLOSED already. A
// reset that came only after the peer's FIN (our late frame met a socket the peer had closed)
// leaves EPIPE behind and counts as the orderly close it was.
bool ClientSocket::PeerReset() const {
    if (FKeptDescriptor < 0)
        return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(FKeptDescriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    if (info.tcpi_state != TCP_CLOSE)
        return false;
    int pendingError = 0;
    size = sizeof pendingError;
    ::getsockopt(FKeptDescriptor, SOL_SOCKET, SO_ERROR, &pendingError, &size);
    return pendingError != EPIPE;
}

void ClientSocket::Open() {
    ReleaseDescriptor();
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
    if (FHost.isEmpty()) {
        emit Disconnected();
        throw Exception("No host given");
    }
    FPhase = Phase::Lookup;
    FClosingLocally = false;
    FSocket->connectToHost(FHost, FPort);
}

void ClientSocket::Close() {
    if (!Active()) {
        if (FPhase == Phase::Lookup || FPhase == Phase::Connecting) {
            FPhase = Phase::Idle;
            FSocket->abort();
        }
        return;
    }
    FClosingLocally = true;
    ReleaseDescriptor();
    FSocket->flush();
    FSocket->disconnectFromHost();
    // Data the system would not take at once would keep the socket closing in the background;
    // the close is meant to be complete when Close returns.
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
}

int ClientSocket::SendBuf(const uint8_t* data, int count) {
    const qint64 written = WriteNow(*FSocket, reinterpret_cast<const char*>(data), count);
    // Only what the system refused waits in Qt's buffer; one more try now, the rest when the
    // socket can take it. Costs nothing when the buffer is empty.
    FSocket->flush();
    return static_cast<int>(written);
}

int ClientSocket::ReceiveBuf(uint8_t* data, int maxCount) {
    const qint64 count = FSocket->read(reinterpret_cast<char*>(data), maxCount);
    if (FSocket->bytesAvailable() > 0 && !FNotifyPosted) {
        FNotifyPosted = true;
        QMetaObject::invokeMethod(this, &ClientSocket::NotifyDataWaiting, Qt::QueuedConnection);
    }
    return count > 0 ? static_cast<int>(count) : 0;
}

void ClientSocket::NotifyDataWaiting() {
    FNotifyPosted = false;
    if (FSocket->bytesAvailable() > 0)
        emit DataWaiting();
}

void ClientSocket::OnSocketDisconnected() {
    FPhase = Phase::Idle;
    if (!FClosingLocally) {
        // What the card sent before it closed is handled before the disconnect. The read
        // buffer is bounded, so this ends.
        qint64 before = FSocket->bytesAvailable();
        while (before > 0) {
            emit DataWaiting();
            const qint64 after = FSocket->bytesAvailable();
            if (after >= before)
                break;
            before = after;
        }
    }
    FClosingLocally = false;
    ReleaseDescriptor();
    emit Disconnected();
}

void ClientSocket::OnSocketError(QAbstractSocket::SocketError error) {
    const Phase phase = FPhase;
    if (FSocket->state() == QAbstractSocket::UnconnectedState && phase != Phase::Connected)
        FPhase = Phase::Idle;
    // The card ending the connection is reported by Disconnected alone; a reset is an error.
    if (error == QAbstractSocket::RemoteHostClosedError && phase == Phase::Connected &&
        !PeerReset())
        return;
    const int code = SocketErrors::WinsockCode(error, FSocket->errorString());
    ErrorEvent event = ErrorEvent::General;
    if (phase == Phase::Lookup && error == QAbstractSocket::HostNotFoundError)
        event = ErrorEvent::Lookup;
    else if (phase == Phase::Lookup || phase == Phase::Connecting)
        event = ErrorEvent::Connect;
    else if (phase == Phase::Connected)
        event = ErrorEvent::Receive;
    emit Error(event, code);
}
