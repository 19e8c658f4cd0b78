#include "FakeCard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTest>
#include <QTimer>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FakeCard::FakeCard() : FPort(FPortHolder.Port()) {
    FPortHolder.LetListen([this] { return FServer.listen(QHostAddress::LocalHost, FPort); });
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = FServer.nextPendingConnection()) {
            // One client at a time: the card forgets the one before.
            if (FClient)
                FClient->deleteLater();
            FClient = client;
            FClientGone = false;
            ++FClientsAccepted;
            connect(client, &QTcpSocket::readyRead, this,
                    [this, client] { FReceived += client->readAll(); });
            // Only the client in use: one it forgot may still end (or be freed while still
            // connected, which reports a disconnect too) after the next has come.
            connect(client, &QTcpSocket::disconnected, this, [this, client] {
                if (client == FClient)
                    FClientGone = true;
            });
        }
    });
}

FakeCard::~FakeCard() {
    if (FClient)
        FClient->abort();
}

void FakeCard::StopListening() {
    FServer.close();
}

bool FakeCard::ResumeListening() {
    if (FServer.isListening())
        return true;
    return FPortHolder.LetListen([this] { return FServer.listen(QHostAddress::LocalHost, FPort); });
}

RefusingPort::RefusingPort(QHostAddress::SpecialAddress address) {
    // The system's choice of a port for a socket without SO_REUSEADDR: one no socket is bound
    // to, in any state.
    sockaddr_storage bound{};
    socklen_t length = 0;
    if (address == QHostAddress::LocalHostIPv6) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(bound);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_addr = in6addr_loopback;
        length = sizeof ipv6;
    } else {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(bound);
        ipv4.sin_family = AF_INET;
        ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof ipv4;
    }
    FSocket = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        return;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(FSocket);
        FSocket = -1;
        return;
    }
    FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

RefusingPort::~RefusingPort() {
    if (FSocket >= 0)
        ::close(FSocket);
}

bool RefusingPort::LetListen(const std::function<bool()>& start) {
    // Linux lets a socket with SO_REUSEADDR be bound beside others that have the option set
    // just then and do not listen. Bound without it, the holder made Linux check each
    // socket's option at every later bind, rather than count the port as open to all.
    const int on = 1;
    const int off = 0;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool listening = start();
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    return listening;
}

bool FakeCard::WaitForClient(int timeoutMs) {
    return WaitUntil([this] { return HasClient(); }, timeoutMs);
}

void FakeCard::Send(const QByteArray& bytes) {
    if (!FClient)
        return;
    FClient->write(bytes);
    FClient->flush();
}

void FakeCard::Send(std::initializer_list<int> bytes) {
    Send(Bytes(bytes));
}

void FakeCard::CloseClient() {
    if (FClient) {
        FClient->flush();
        FClient->disconnectFromHost();
    }
}

void FakeCard::ResetClient() {
    if (FClient) {
        // A zero linger time makes the close a reset (RST) rather than an orderly FIN.
        const linger resetOnClose{1, 0};
        setsockopt(static_cast<int>(FClient->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                   &resetOnClose, sizeof resetOnClose);
        FClient->abort();
    }
}

bool FakeCard::WaitForBytes(int count, int timeoutMs) {
    return WaitUntil([this, count] { return FReceived.size() >= count; }, timeoutMs);
}

bool FakeCard::WaitForClientGone(int timeoutMs) {
    return WaitUntil([this] { return FClientGone; }, timeoutMs);
}

QByteArray FakeCard::Bytes(std::initializer_list<int> bytes) {
    QByteArray result;
    for (int byte : bytes)
        result.append(static_cast<char>(byte));
    return result;
}

QByteArray FakeCard::Frame(char command, std::initializer_list<int> data) {
    return Frame(command, Bytes(data));
}

QByteArray FakeCard::Frame(char command, const QByteArray& data) {
    QByteArray frame;
    frame.append('\x02');
    frame.append(static_cast<char>(data.size() + 5));
    frame.append(command);
    frame.append(data);
    uint8_t sum = 0;
    for (char byte : frame)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(byte));
    frame.append(static_cast<char>(static_cast<uint8_t>(0u - sum)));
    frame.append('\x03');
    return frame;
}

QByteArray FakeCard::NameFrame(int number, const QByteArray& name) {
    return Frame('N', QByteArray(1, static_cast<char>(number)) + name);
}

QByteArray FakeCard::StatusFrame(int relaysOn, int timers, int input) {
    return Frame('S', {relaysOn, timers, input});
}

// A real event loop, as the program runs one: QTest::qWaitFor sleeps between its passes, which
// would throttle a peer that floods the connection.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return condition();
}

std::string FakeCard::CommandsButStatusRequests() const {
    std::string commands;
    for (int position = 0; position + 2 < FReceived.size();) {
        const int length = static_cast<uint8_t>(FReceived[position + 1]);
        if (length < 5)
            break;
        const char command = FReceived[position + 2];
        const bool fence = command == 'P' && length > 5 && FReceived[position + 3] == 0;
        if (command != 'R' && !fence)
            commands += command;
        position += length;
    }
    return commands;
}
