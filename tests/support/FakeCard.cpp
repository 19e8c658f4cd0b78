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

namespace {

// A TCP socket bound to the loopback port (0: one the system picks) and not listening:
// connections to the port are refused, and no listener that lets the system pick its port is
// given this one. With addressReusable, a listener of our own may still take the port, as
// QTcpServer sets the same option.
int BindWithoutListening(uint16_t port, bool addressReusable) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    const int on = 1;
    if (addressReusable)
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

FakeCard::FakeCard() {
    FServer.listen(QHostAddress::LocalHost, 0);
    FPort = FServer.serverPort();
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
    if (FPortHolder >= 0)
        ::close(FPortHolder);
}

void FakeCard::StopListening() {
    if (!FServer.isListening())
        return;
    FServer.close();
    FPortHolder = BindWithoutListening(FPort, true);
}

bool FakeCard::ResumeListening() {
    if (FServer.isListening())
        return true;
    const bool listening = FServer.listen(QHostAddress::LocalHost, FPort);
    if (listening && FPortHolder >= 0) {
        ::close(FPortHolder);
        FPortHolder = -1;
    }
    return listening;
}

RefusingPort::RefusingPort(Listeners listeners)
    : FSocket(BindWithoutListening(0, listeners == Listeners::Reusing)) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (FSocket >= 0 && ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        FPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (FSocket >= 0)
        ::close(FSocket);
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
