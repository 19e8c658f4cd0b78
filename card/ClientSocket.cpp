#include "ClientSocket.h"

#include "DropNotifier.h"
#include "Exceptions.h"
#include "SocketErrors.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ClientSocket::FaultSource& CurrentFaultSource() {
    static ClientSocket::FaultSource source;
    return source;
}

// Each read from the system takes at most this much.
constexpr size_t SystemReadChunk = 16 * 1024;

} // namespace

ClientSocket::FaultSource ClientSocket::SetFaultSource(FaultSource source) {
    FaultSource previous = std::move(CurrentFaultSource());
    CurrentFaultSource() = std::move(source);
    return previous;
}

ClientSocket::ClientSocket(QObject* parent) : QObject(parent) {
    FConnectDeadline.setSingleShot(true);
    connect(&FConnectDeadline, &QTimer::timeout, this, &ClientSocket::OnConnectDeadline);
}

ClientSocket::~ClientSocket() {
    Detach();
}

void ClientSocket::Detach() {
    if (FDetached)
        return;
    FDetached = true;
    disconnect();
    ++FGeneration;
    FLookup.Abandon();
    ReleaseSocket();
    FPhase = Phase::Idle;
}

void ClientSocket::ReleaseSocket() {
    FConnectDeadline.stop();
    FConsumedError = 0;
    DropNotifier(FReadNotifier);
    DropNotifier(FWriteNotifier);
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
}

// Short keep-alive times: the kernel's default would notice a peer that lost power only after
// two hours. Keep-alive is silent while sent data waits to be acknowledged, and the kernel then
// retransmits for some 15 minutes: the user time-out bounds that.
void ClientSocket::ApplyKeepAlive() {
    if (!FKeepAlive || FDescriptor < 0)
        return;
    const int on = 1;
    const int idle = FKeepAlive->IdleSeconds;
    const int interval = FKeepAlive->IntervalSeconds;
    const int count = FKeepAlive->ProbeCount;
    const auto userTimeout = static_cast<unsigned int>(FKeepAlive->UnacknowledgedDataTimeoutMs);
    setsockopt(FDescriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(FDescriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(FDescriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(FDescriptor, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(FDescriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

void ClientSocket::Open() {
    ++FGeneration;
    FLookup.Abandon();
    ReleaseSocket();
    FPhase = Phase::Idle;
    FReadBuffer.clear();
    FReadOffset = 0;
    FWriteBuffer.clear();
    if (FHost.isEmpty()) {
        emit Disconnected();
        throw Exception("No host given");
    }
    FFault.reset();
    if (CurrentFaultSource())
        FFault = CurrentFaultSource()(FHost);
    FPhase = Phase::Lookup;
    FAddresses.clear();
    FNextAddress = 0;
    FLastConnectError = 0;
    if (FFault && (FFault->LookupStatus != 0 || FFault->ConnectError != 0)) {
        // The lookup played too: failed, or finding an address of the documentation range
        // that the attempt's fault then stands in front of.
        HostLookup::Result played{{}, FFault->LookupStatus, FFault->SystemError};
        if (played.Status == 0) {
            SocketAddress documentation;
            auto* address = reinterpret_cast<sockaddr_in*>(&documentation.Storage);
            address->sin_family = AF_INET;
            address->sin_port = htons(FPort);
            address->sin_addr.s_addr = htonl(0xC0000201); // 192.0.2.1
            documentation.Length = sizeof(sockaddr_in);
            played.Addresses.push_back(documentation);
        }
        const int generation = FGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, generation, played] {
                if (generation == FGeneration)
                    OnLookupDone(played);
            },
            Qt::QueuedConnection);
        return;
    }
    FLookup.Start(FHost, FPort, [this](const HostLookup::Result& result) { OnLookupDone(result); });
}

void ClientSocket::OnLookupDone(const HostLookup::Result& result) {
    if (FPhase != Phase::Lookup)
        return;
    if (result.Status != 0) {
        // Only "no such name" is a failed lookup; a resolver that could not work at all (out
        // of memory, a system error) fails the attempt like any other reason to give up.
        if (result.Status == EAI_SYSTEM)
            FailAttempt(ErrorEvent::Connect, SocketErrors::WinsockCode(result.SystemError));
        else if (result.Status == EAI_MEMORY)
            FailAttempt(ErrorEvent::Connect, SocketErrors::NoBufferSpace);
        else
            FailAttempt(ErrorEvent::Lookup, SocketErrors::HostNotFound);
        return;
    }
    FAddresses = result.Addresses;
    FNextAddress = 0;
    FPhase = Phase::Connecting;
    ConnectToNextAddress();
}

void ClientSocket::ConnectToNextAddress() {
    ReleaseSocket();
    if (FFault) {
        if (FFault->ConnectError == EINPROGRESS) {
            FConnectDeadline.start(FFault->DeadlineMs);
        } else if (FFault->ConnectError != 0) {
            const int generation = FGeneration;
            const int error = FFault->ConnectError;
            QMetaObject::invokeMethod(
                this,
                [this, generation, error] {
                    if (generation == FGeneration)
                        FailAttempt(ErrorEvent::Connect, SocketErrors::WinsockCode(error));
                },
                Qt::QueuedConnection);
        }
        if (FFault->ConnectError != 0)
            return;
    }
    while (FNextAddress < FAddresses.size()) {
        const SocketAddress& address = FAddresses[FNextAddress++];
        FDescriptor =
            ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (FDescriptor < 0) {
            FLastConnectError = errno;
            continue;
        }
        int result;
        do {
            result = ::connect(FDescriptor, address.Get(), address.Length);
        } while (result != 0 && errno == EINTR);
        if (result == 0 || errno == EINPROGRESS) {
            // Even a connection the system made at once is taken up from the event loop.
            FWriteNotifier =
                std::make_unique<QSocketNotifier>(FDescriptor, QSocketNotifier::Write, this);
            connect(FWriteNotifier.get(), &QSocketNotifier::activated, this,
                    &ClientSocket::OnConnectAnswered);
            FConnectDeadline.start(ConnectTimeoutMs);
            return;
        }
        FLastConnectError = errno;
        ReleaseSocket();
    }
    // Reported from the event loop, as the failure of an attempt that got as far as connect.
    const int generation = FGeneration;
    const int error = FLastConnectError;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
            if (generation == FGeneration)
                FailAttempt(ErrorEvent::Connect, SocketErrors::WinsockCode(error));
        },
        Qt::QueuedConnection);
}

void ClientSocket::OnConnectAnswered() {
    if (FPhase != Phase::Connecting || FDescriptor < 0)
        return;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(FDescriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    // A reset can only end a connection that was made: the card accepted and reset it before
    // we looked. Reading SO_ERROR has taken the error from the socket, so it is kept for the
    // end of the connection, which is then told as on any connection the card resets.
    if (error == 0 || error == ECONNRESET) {
        FConsumedError = error;
        OnConnectionEstablished();
        return;
    }
    FLastConnectError = error;
    ConnectToNextAddress();
}

void ClientSocket::OnConnectDeadline() {
    if (FPhase != Phase::Connecting)
        return;
    FLastConnectError = ETIMEDOUT;
    if (FFault) {
        FailAttempt(ErrorEvent::Connect, SocketErrors::TimedOut);
        return;
    }
    ConnectToNextAddress();
}

void ClientSocket::FailAttempt(ErrorEvent event, int code) {
    ReleaseSocket();
    FPhase = Phase::Idle;
    emit Error(event, code);
}

void ClientSocket::OnConnectionEstablished() {
    FConnectDeadline.stop();
    DropNotifier(FWriteNotifier);
    FPhase = Phase::Connected;
    ApplyKeepAlive();
    FReadNotifier = std::make_unique<QSocketNotifier>(FDescriptor, QSocketNotifier::Read, this);
    connect(FReadNotifier.get(), &QSocketNotifier::activated, this, &ClientSocket::OnReadable);
    emit Connected();
}

bool ClientSocket::FillReadBuffer(int& error) {
    error = 0;
    if (FFault && FFault->ReceiveError != 0) {
        error = FFault->ReceiveError;
        return false;
    }
    if (FReadOffset > 0 && FReadOffset * 2 >= FReadBuffer.size()) {
        FReadBuffer.erase(FReadBuffer.begin(),
                          FReadBuffer.begin() + static_cast<std::ptrdiff_t>(FReadOffset));
        FReadOffset = 0;
    }
    while (BytesWaiting() < ReadBufferLimit) {
        const size_t room = std::min(SystemReadChunk, size_t(ReadBufferLimit - BytesWaiting()));
        const size_t before = FReadBuffer.size();
        FReadBuffer.resize(before + room);
        ssize_t count;
        do {
            count = ::recv(FDescriptor, FReadBuffer.data() + before, room, MSG_DONTWAIT);
        } while (count < 0 && errno == EINTR);
        FReadBuffer.resize(before + static_cast<size_t>(std::max<ssize_t>(count, 0)));
        if (count > 0)
            continue;
        if (count == 0)
            return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        // A reset that came only after the peer's own close (our late frame met a socket the
        // peer had closed) leaves EPIPE behind: the orderly close it was.
        error = errno == EPIPE ? 0 : errno;
        return false;
    }
    return true;
}

void ClientSocket::UpdateReadNotifier() {
    if (FReadNotifier)
        FReadNotifier->setEnabled(BytesWaiting() < ReadBufferLimit);
}

void ClientSocket::OnReadable() {
    if (FPhase != Phase::Connected)
        return;
    const int waitingBefore = BytesWaiting();
    int error = 0;
    const bool open = FillReadBuffer(error);
    if (!open) {
        EndConnection(error);
        return;
    }
    UpdateReadNotifier();
    if (BytesWaiting() > waitingBefore)
        emit DataWaiting();
}

void ClientSocket::EndConnection(int error) {
    if (FConsumedError != 0)
        error = FConsumedError;
    FConsumedError = 0;
    ReleaseSocket();
    FPhase = Phase::Idle;
    FWriteBuffer.clear();
    const int generation = ++FGeneration;
    if (error != 0) {
        emit Error(ErrorEvent::Receive, SocketErrors::WinsockCode(error));
        if (generation != FGeneration)
            return;
    }
    // What the card sent before the end is handled before the disconnect. The buffer is
    // bounded and nothing refills it now, so this ends.
    int before = BytesWaiting();
    while (before > 0) {
        emit DataWaiting();
        if (generation != FGeneration)
            return;
        const int after = BytesWaiting();
        if (after >= before)
            break;
        before = after;
    }
    FReadBuffer.clear();
    FReadOffset = 0;
    emit Disconnected();
}

void ClientSocket::Close() {
    if (!Active()) {
        if (FPhase == Phase::Lookup || FPhase == Phase::Connecting) {
            ++FGeneration;
            FLookup.Abandon();
            ReleaseSocket();
            FPhase = Phase::Idle;
        }
        return;
    }
    // One last try for whatever still waits to be sent; the close is complete when Close
    // returns, so nothing is left to go out in the background.
    if (!FWriteBuffer.empty())
        ::send(FDescriptor, FWriteBuffer.data(), FWriteBuffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ++FGeneration;
    ReleaseSocket();
    FPhase = Phase::Idle;
    FWriteBuffer.clear();
    FReadBuffer.clear();
    FReadOffset = 0;
    emit Disconnected();
}

int ClientSocket::SendBuf(const uint8_t* data, int count) {
    if (!Active() || count < 0)
        return -1;
    size_t written = 0;
    if (FWriteBuffer.empty()) {
        const std::optional<size_t> sent = SendNow(data, static_cast<size_t>(count));
        if (!sent)
            return -1;
        written = *sent;
    }
    if (written < static_cast<size_t>(count)) {
        FWriteBuffer.insert(FWriteBuffer.end(), data + written, data + count);
        if (!FWriteNotifier) {
            FWriteNotifier =
                std::make_unique<QSocketNotifier>(FDescriptor, QSocketNotifier::Write, this);
            connect(FWriteNotifier.get(), &QSocketNotifier::activated, this,
                    &ClientSocket::OnWritable);
        }
        FWriteNotifier->setEnabled(true);
    }
    return count;
}

std::optional<size_t> ClientSocket::SendNow(const uint8_t* data, size_t count) {
    size_t written = 0;
    while (written < count) {
        const ssize_t sent =
            ::send(FDescriptor, data + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A peer that closed (EPIPE) ends the connection without an error of ours to show.
        EndConnection(sent < 0 && errno != EPIPE ? errno : 0);
        return std::nullopt;
    }
    return written;
}

void ClientSocket::OnWritable() {
    if (FPhase != Phase::Connected)
        return;
    const std::optional<size_t> written = SendNow(FWriteBuffer.data(), FWriteBuffer.size());
    if (!written)
        return;
    FWriteBuffer.erase(FWriteBuffer.begin(),
                       FWriteBuffer.begin() + static_cast<std::ptrdiff_t>(*written));
    if (FWriteBuffer.empty() && FWriteNotifier)
        FWriteNotifier->setEnabled(false);
}

int ClientSocket::ReceiveBuf(uint8_t* data, int maxCount) {
    const int count = std::min(maxCount, BytesWaiting());
    if (count <= 0)
        return 0;
    std::copy_n(FReadBuffer.data() + FReadOffset, count, data);
    FReadOffset += static_cast<size_t>(count);
    if (FReadOffset == FReadBuffer.size()) {
        FReadBuffer.clear();
        FReadOffset = 0;
    }
    UpdateReadNotifier();
    if (BytesWaiting() > 0 && !FNotifyPosted) {
        FNotifyPosted = true;
        QMetaObject::invokeMethod(this, &ClientSocket::NotifyDataWaiting, Qt::QueuedConnection);
    }
    return count;
}

void ClientSocket::NotifyDataWaiting() {
    FNotifyPosted = false;
    if (BytesWaiting() > 0)
        emit DataWaiting();
}
