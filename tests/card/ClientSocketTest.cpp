// The socket the card component talks through, against real listeners on the loopback
// interface: connecting, refusals, names, an abandoned lookup, IPv6, the peer's close and
// reset, a flood held to the read buffer, and sends larger than the system takes at once.
#include "ClientSocket.h"

#include "FakeCard.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket with every event it reports written to a log, and the bytes it received.
class SocketUnderTest : public ::testing::Test {
protected:
    void SetUp() override { Watch(Socket); }

    void Watch(ClientSocket& socket) {
        QObject::connect(&socket, &ClientSocket::Connected, [this] { Log.push_back("connected"); });
        QObject::connect(&socket, &ClientSocket::Disconnected,
                         [this] { Log.push_back("disconnected"); });
        QObject::connect(&socket, &ClientSocket::Error,
                         [this](ClientSocket::ErrorEvent event, int code) {
                             Log.push_back("error " + std::to_string(static_cast<int>(event)) +
                                           " " + std::to_string(code));
                         });
    }

    // Takes every waiting byte whenever some arrive.
    void ReadEverything() {
        QObject::connect(&Socket, &ClientSocket::DataWaiting, [this] {
            uint8_t buffer[1023];
            while (const int count = Socket.ReceiveBuf(buffer, sizeof buffer))
                Received.append(reinterpret_cast<const char*>(buffer), count);
        });
    }

    void Open(const QString& host, uint16_t port) {
        Socket.SetHost(host);
        Socket.SetPort(port);
        Socket.Open();
    }

    // Every event posted so far has been handled: a fence for "nothing else happened".
    static void HandlePostedEvents() {
        bool fenced = false;
        QTimer::singleShot(0, [&] { fenced = true; });
        ASSERT_TRUE(WaitUntil([&] { return fenced; }));
    }

    static std::string Error(ClientSocket::ErrorEvent event, int code) {
        return "error " + std::to_string(static_cast<int>(event)) + " " + std::to_string(code);
    }

    ClientSocket Socket;
    std::vector<std::string> Log;
    QByteArray Received;
};

using Log = std::vector<std::string>;

TEST_F(SocketUnderTest, ConnectsWithItsKeepAliveAndCarriesBytesBothWays) {
    FakeCard card;
    ReadEverything();
    Socket.SetKeepAlive({10, 5, 3, 25000});
    Open(QStringLiteral("127.0.0.1"), card.Port());
    EXPECT_FALSE(Socket.Active()) << "the outcome comes from the event loop, not from Open";
    ASSERT_TRUE(WaitUntil([this] { return Socket.Active(); }));
    EXPECT_EQ(Log, (::Log{"connected"}));

    const int descriptor = static_cast<int>(Socket.Descriptor());
    ASSERT_GE(descriptor, 0);
    const auto option = [descriptor](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(descriptor, level, name, &value, &size);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 25000);

    const uint8_t request[] = {0x02, 0x05, 'R', 0xA7, 0x03};
    EXPECT_EQ(Socket.SendBuf(request, sizeof request), int(sizeof request));
    ASSERT_TRUE(card.WaitForBytes(sizeof request));
    EXPECT_EQ(card.Received(), QByteArray(reinterpret_cast<const char*>(request), sizeof request));
    card.Send(FakeCard::StatusFrame(0x81));
    ASSERT_TRUE(WaitUntil([this] { return Received.size() >= 8; }));
    EXPECT_EQ(Received, FakeCard::StatusFrame(0x81));

    Socket.Close();
    EXPECT_EQ(Log, (::Log{"connected", "disconnected"})) << "before Close returns";
    EXPECT_FALSE(Socket.Active());
    EXPECT_EQ(Socket.Descriptor(), -1);
    ASSERT_TRUE(card.WaitForClientGone());
}

// Each failure of an attempt is one error and no other event: it never connected.
TEST_F(SocketUnderTest, RefusedPortIsAFailedAttempt) {
    RefusingPort refusing;
    Open(QStringLiteral("127.0.0.1"), refusing.Port());
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    HandlePostedEvents();
    EXPECT_EQ(Log, (::Log{Error(ClientSocket::ErrorEvent::Connect, 10061)}));
}

TEST_F(SocketUnderTest, NameNotFoundIsAFailedLookup) {
    Open(QStringLiteral("card..invalid"), 9760);
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    HandlePostedEvents();
    EXPECT_EQ(Log, (::Log{Error(ClientSocket::ErrorEvent::Lookup, 11001)}));
}

// A name from /etc/hosts goes the resolver's way (a thread of its own) to the same listener.
TEST_F(SocketUnderTest, ConnectsByName) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::Any, 0));
    Open(QStringLiteral("localhost"), server.serverPort());
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    EXPECT_EQ(Log, (::Log{"connected"}));
}

TEST_F(SocketUnderTest, ConnectsOverIPv6) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    Open(QStringLiteral("::1"), server.serverPort());
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    EXPECT_EQ(Log, (::Log{"connected"}));
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    EXPECT_EQ(peer->peerAddress(), QHostAddress::LocalHostIPv6);
}

// Brackets belong to the host-and-port text, not to the address: today as before, a host
// given with them is a name that nothing finds.
TEST_F(SocketUnderTest, BracketedAddressIsNotAName) {
    Open(QStringLiteral("[::1]"), 9760);
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    EXPECT_EQ(Log, (::Log{Error(ClientSocket::ErrorEvent::Lookup, 11001)}));
}

// A resolver that answers only when the test lets it, as a silent DNS server would.
class HeldResolver {
public:
    HeldResolver(uint16_t answerPort) {
        HostLookup::SetResolver([this, answerPort](const std::string&, uint16_t) {
            Asked = true;
            std::unique_lock lock(FMutex);
            FReleased.wait(lock, [this] { return FRelease; });
            return HostLookup::Resolve("127.0.0.1", answerPort);
        });
    }
    ~HeldResolver() {
        Release();
        WaitUntil([] { return HostLookup::ThreadsRunning() == 0; });
        HostLookup::SetResolver(nullptr);
    }
    void Release() {
        {
            std::lock_guard lock(FMutex);
            FRelease = true;
        }
        FReleased.notify_all();
    }

    std::atomic<bool> Asked{false};

private:
    std::mutex FMutex;
    std::condition_variable FReleased;
    bool FRelease = false;
};

// Stopping never waits for a resolver: Close returns at once, the lookup's late answer is
// dropped, and the card it names is never reached.
TEST_F(SocketUnderTest, LookupIsAbandonedWhenTheAttemptStops) {
    FakeCard card;
    HeldResolver resolver(card.Port());
    Open(QStringLiteral("slow.lan"), card.Port());
    ASSERT_TRUE(WaitUntil([&] { return resolver.Asked.load(); }));
    Socket.Close();
    EXPECT_FALSE(Socket.Active());

    resolver.Release();
    ASSERT_TRUE(WaitUntil([] { return HostLookup::ThreadsRunning() == 0; }));
    HandlePostedEvents();
    HandlePostedEvents();
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(card.ClientsAccepted(), 0);

    // The next attempt is not held up by the abandoned one.
    Open(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }));
    EXPECT_EQ(Log, (::Log{"connected"}));
}

TEST_F(SocketUnderTest, LookupOutlivesTheSocketThatAbandonedIt) {
    FakeCard card;
    HeldResolver resolver(card.Port());
    auto socket = std::make_unique<ClientSocket>();
    Watch(*socket);
    socket->SetHost(QStringLiteral("slow.lan"));
    socket->SetPort(card.Port());
    socket->Open();
    ASSERT_TRUE(WaitUntil([&] { return resolver.Asked.load(); }));
    socket.reset();
    resolver.Release();
    ASSERT_TRUE(WaitUntil([] { return HostLookup::ThreadsRunning() == 0; }));
    HandlePostedEvents();
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(card.ClientsAccepted(), 0);
}

// What the card sent before its close is delivered before the disconnect; the close itself
// is no error.
TEST_F(SocketUnderTest, PeerCloseDeliversItsLastBytesThenDisconnects) {
    FakeCard card;
    Open(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(WaitUntil([this] { return Socket.Active(); }));
    ASSERT_TRUE(card.WaitForClient());
    QObject::connect(&Socket, &ClientSocket::DataWaiting, [this] {
        uint8_t buffer[3];
        const int count = Socket.ReceiveBuf(buffer, sizeof buffer);
        Received.append(reinterpret_cast<const char*>(buffer), count);
        Log.push_back("data");
    });
    const QByteArray last = FakeCard::StatusFrame(0x0F) + FakeCard::StatusFrame(0xF0);
    card.Send(last);
    card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Socket.Active() && Log.back() == "disconnected"; }));
    EXPECT_EQ(Received, last);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), std::string("disconnected")), 1);
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                            [](const std::string& entry) { return entry.starts_with("error"); }),
              0);
}

TEST_F(SocketUnderTest, PeerResetIsAnErrorThenADisconnect) {
    FakeCard card;
    Open(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(WaitUntil([this] { return Socket.Active(); }));
    ASSERT_TRUE(card.WaitForClient());
    card.ResetClient();
    ASSERT_TRUE(WaitUntil([this] { return Log.size() >= 3; }));
    EXPECT_EQ(
        Log, (::Log{"connected", Error(ClientSocket::ErrorEvent::Receive, 10054), "disconnected"}));
}

// The card accepts and resets before the attempt's outcome has been read (a loaded machine
// runs the event loop late): the connection was made, so this is the reset of a connection,
// as when the reset comes later, and not a failed attempt.
TEST_F(SocketUnderTest, ResetBeforeTheOutcomeIsReadIsAResetConnection) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    Open(QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
    // One turn: the address is taken up and connect() called, its outcome not yet read.
    QCoreApplication::processEvents();
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const linger abortive{1, 0};
    setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(accepted);
    close(listener);

    ASSERT_TRUE(WaitUntil([this] { return Log.size() >= 3; }));
    EXPECT_EQ(
        Log, (::Log{"connected", Error(ClientSocket::ErrorEvent::Receive, 10054), "disconnected"}));
}

// A card that floods a reader that takes nothing fills the read buffer and no more; the rest
// waits in the system (and then at the card) until the reader takes some. Nothing is lost.
TEST_F(SocketUnderTest, FloodIsHeldToTheReadBuffer) {
    FakeCard card;
    int largestWaiting = 0;
    QObject::connect(&Socket, &ClientSocket::DataWaiting,
                     [&] { largestWaiting = std::max(largestWaiting, Socket.BytesWaiting()); });
    Open(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(WaitUntil([this] { return Socket.Active(); }));
    ASSERT_TRUE(card.WaitForClient());
    QByteArray flood;
    for (int index = 0; flood.size() < 8 * ClientSocket::ReadBufferLimit; ++index)
        flood += QByteArray::number(index) + ' ';
    card.Send(flood);
    ASSERT_TRUE(
        WaitUntil([this] { return Socket.BytesWaiting() == ClientSocket::ReadBufferLimit; }));
    HandlePostedEvents();
    EXPECT_EQ(Socket.BytesWaiting(), ClientSocket::ReadBufferLimit);
    EXPECT_EQ(largestWaiting, ClientSocket::ReadBufferLimit);

    ReadEverything();
    uint8_t buffer[1023];
    while (const int count = Socket.ReceiveBuf(buffer, sizeof buffer))
        Received.append(reinterpret_cast<const char*>(buffer), count);
    ASSERT_TRUE(WaitUntil([&] { return Received.size() >= flood.size(); }, 10000));
    EXPECT_TRUE(Received == flood) << "the bytes in their order, none lost or doubled";
    EXPECT_LE(largestWaiting, ClientSocket::ReadBufferLimit);
}

// More than the system takes at once waits, in order, and goes out as the peer reads.
TEST_F(SocketUnderTest, LargeSendWaitsForThePeer) {
    FakeCard card;
    Open(QStringLiteral("127.0.0.1"), card.Port());
    ASSERT_TRUE(WaitUntil([this] { return Socket.Active(); }));
    // A small send buffer, so that the system takes little beyond what the peer's receive
    // buffer holds (at most a few megabytes on Linux) while the peer reads nothing.
    const int sendBuffer = 4096;
    ASSERT_EQ(setsockopt(static_cast<int>(Socket.Descriptor()), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                         sizeof sendBuffer),
              0);
    std::vector<uint8_t> bytes(8 * 1024 * 1024);
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<uint8_t>(index * 7 + index / 251);
    EXPECT_EQ(Socket.SendBuf(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    EXPECT_GT(Socket.BytesToWrite(), 0) << "the system took everything at once";
    ASSERT_TRUE(card.WaitForBytes(static_cast<int>(bytes.size()), 20000));
    EXPECT_TRUE(card.Received() ==
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    EXPECT_EQ(Socket.BytesToWrite(), 0);
    EXPECT_EQ(Log, (::Log{"connected"}));
}

} // namespace
