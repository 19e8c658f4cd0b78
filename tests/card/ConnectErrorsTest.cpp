// How the component words a connection that fails: the time-outs and unreachable hosts that a
// network produces (played by a socket that sends nothing anywhere), a name that no lookup can
// find, and an error on an established connection.
#include "VM201.h"

#include "ExceptionCapture.h"
#include "FakeCard.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A socket that plays Qt's part in an attempt the network never completes: the lookup finds
// the host (hostFound), the attempt starts, and then the error comes in the order Qt gives it,
// the socket unconnected before errorOccurred. With inLookup the lookup itself fails.
class FailingSocket : public QTcpSocket {
public:
    struct Failure {
        SocketError error;
        QString text;
        bool inLookup = false;
    };

    FailingSocket(Failure failure, QObject* parent) : QTcpSocket(parent), FFailure(failure) {}

    void connectToHost(const QString&, quint16, OpenMode, NetworkLayerProtocol) override {
        setSocketState(HostLookupState);
        const int attempt = ++FAttempt;
        QTimer::singleShot(5, this, [this, attempt] {
            if (attempt != FAttempt || state() != HostLookupState)
                return;
            if (FFailure.inLookup) {
                Fail();
                return;
            }
            emit hostFound();
            setSocketState(ConnectingState);
            QTimer::singleShot(5, this, [this, attempt] {
                if (attempt == FAttempt && state() == ConnectingState)
                    Fail();
            });
        });
    }

    // An error on an established connection, as Qt reports one from a read or write.
    void FailWhileConnected() {
        setSocketError(FFailure.error);
        setErrorString(FFailure.text);
        emit errorOccurred(FFailure.error);
    }

    void EstablishAtOnce() { FEstablish = true; }

private:
    void Fail() {
        if (FEstablish) {
            setSocketState(ConnectedState);
            emit connected();
            return;
        }
        setSocketState(UnconnectedState);
        setSocketError(FFailure.error);
        setErrorString(FFailure.text);
        emit errorOccurred(FFailure.error);
    }

    Failure FFailure;
    int FAttempt = 0;
    bool FEstablish = false;
};

// The component with every new socket a FailingSocket, and its events written to a log.
class FailingNetwork : public ::testing::Test {
protected:
    void Use(FailingSocket::Failure failure, bool establish = false) {
        ClientSocket::SetSocketFactory([this, failure, establish](QObject* parent) {
            auto* socket = new FailingSocket(failure, parent);
            if (establish)
                socket->EstablishAtOnce();
            Socket = socket;
            return socket;
        });
        Vm = std::make_unique<TVM201>();
        Vm->OnConnect = [this](TVM201&) { Log.push_back("connect"); };
        Vm->OnDisconnect = [this](TVM201&) { Log.push_back("disconnect"); };
        Vm->SetHost("card.lan");
        Vm->SetPort(9760);
    }

    void TearDown() override {
        Vm.reset();
        ClientSocket::SetSocketFactory(nullptr);
    }

    ExceptionCapture Errors;
    std::unique_ptr<TVM201> Vm;
    QPointer<FailingSocket> Socket;
    std::vector<std::string> Log;
};

struct ConnectFailureCase {
    const char* name;
    FailingSocket::Failure failure;
    const char* message;
};

void PrintTo(const ConnectFailureCase& test, std::ostream* out) {
    *out << test.name;
}

class FailedAttempts : public FailingNetwork,
                       public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(FailedAttempts, AreReportedWithTheirNumberAndNoEvent) {
    Use(GetParam().failure);
    Vm->Open();
    ASSERT_TRUE(WaitUntil([this] { return !Errors.Messages.empty(); }));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{GetParam().message});
    EXPECT_FALSE(Vm->Connected());
    EXPECT_TRUE(Log.empty()) << "neither OnConnect nor OnDisconnect";
}

INSTANTIATE_TEST_SUITE_P(
    Network, FailedAttempts,
    ::testing::Values(
        ConnectFailureCase{"TimedOut",
                           {QAbstractSocket::NetworkError, "Connection timed out"},
                           "Connection failed with error 10060"},
        ConnectFailureCase{"QtsOwnTimeOut",
                           {QAbstractSocket::SocketTimeoutError, "Connection timed out"},
                           "Connection failed with error 10060"},
        ConnectFailureCase{"HostUnreachable",
                           {QAbstractSocket::NetworkError, "Host unreachable"},
                           "Connection failed with error 10065"},
        ConnectFailureCase{"NetworkUnreachable",
                           {QAbstractSocket::NetworkError, "Network unreachable"},
                           "Connection failed with error 10051"},
        ConnectFailureCase{"RefusedAfterTheLookup",
                           {QAbstractSocket::ConnectionRefusedError, "Connection refused"},
                           "Connection failed. The attempt to connect was forcefully rejected."},
        ConnectFailureCase{"LookupFindsNothing",
                           {QAbstractSocket::HostNotFoundError, "Host not found", true},
                           "Socket error 11001"},
        // Only a failed lookup is a lookup error; anything else before the host is found is
        // still the attempt to connect failing.
        ConnectFailureCase{"TimedOutInTheLookup",
                           {QAbstractSocket::SocketTimeoutError, "Connection timed out", true},
                           "Connection failed with error 10060"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FailingNetwork, ErrorOnTheEstablishedConnectionIsASocketError) {
    Use({QAbstractSocket::NetworkError, "Unable to read"}, true);
    Vm->Open();
    ASSERT_TRUE(WaitUntil([this] { return Vm->Connected(); }));
    ASSERT_EQ(Log, std::vector<std::string>{"connect"});
    Socket->FailWhileConnected();
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Socket error 10050"});
}

// A name that no resolver would accept fails in Qt's own lookup before any query is sent, so
// this is a real failed lookup with nothing leaving the machine.
TEST(FailedLookup, IsASocketErrorNotAFailedConnection) {
    ExceptionCapture errors;
    TVM201 vm;
    int events = 0;
    vm.OnConnect = [&](TVM201&) { ++events; };
    vm.OnDisconnect = [&](TVM201&) { ++events; };
    vm.SetHost("card..invalid");
    vm.Open();
    ASSERT_TRUE(WaitUntil([&] { return !errors.Messages.empty(); }));
    EXPECT_EQ(errors.Messages, std::vector<std::string>{"Socket error 11001"});
    EXPECT_FALSE(vm.Connected());
    EXPECT_EQ(events, 0);
}

} // namespace
