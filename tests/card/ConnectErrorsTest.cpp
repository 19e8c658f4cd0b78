// How the component words a connection that fails: the time-outs and unreachable hosts that a
// network produces (played by the socket's fault source, so nothing leaves the machine), a name
// that no lookup can find, and an error on an established connection.
#include "VM201.h"

#include "ExceptionCapture.h"
#include "FakeCard.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The component with every attempt ending in the given fault, and its events written to a log.
class FailingNetwork : public ::testing::Test {
protected:
    void Use(ClientSocket::Fault fault, const QString& host = QStringLiteral("card.lan"),
             int port = 9760) {
        ClientSocket::SetFaultSource([fault](const QString&) { return fault; });
        Vm = std::make_unique<TVM201>();
        Vm->OnConnect = [this](TVM201&) { Log.push_back("connect"); };
        Vm->OnDisconnect = [this](TVM201&) { Log.push_back("disconnect"); };
        Vm->SetHost(host);
        Vm->SetPort(port);
    }

    void TearDown() override {
        Vm.reset();
        ClientSocket::SetFaultSource(nullptr);
    }

    ExceptionCapture Errors;
    std::unique_ptr<TVM201> Vm;
    std::vector<std::string> Log;
};

struct ConnectFailureCase {
    const char* name;
    ClientSocket::Fault fault;
    const char* message;
};

void PrintTo(const ConnectFailureCase& test, std::ostream* out) {
    *out << test.name;
}

class FailedAttempts : public FailingNetwork,
                       public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(FailedAttempts, AreReportedWithTheirNumberAndNoEvent) {
    Use(GetParam().fault);
    Vm->Open();
    ASSERT_TRUE(WaitUntil([this] { return !Errors.Messages.empty(); }));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{GetParam().message});
    EXPECT_FALSE(Vm->Connected());
    EXPECT_TRUE(Log.empty()) << "neither OnConnect nor OnDisconnect";
}

INSTANTIATE_TEST_SUITE_P(
    Network, FailedAttempts,
    ::testing::Values(
        ConnectFailureCase{
            "TimedOut", {.ConnectError = ETIMEDOUT}, "Connection failed with error 10060"},
        // An address that never answers is given up after the socket's own deadline.
        ConnectFailureCase{"OwnDeadline",
                           {.ConnectError = EINPROGRESS, .DeadlineMs = 10},
                           "Connection failed with error 10060"},
        ConnectFailureCase{"HostUnreachable",
                           {.ConnectError = EHOSTUNREACH},
                           "Connection failed with error 10065"},
        ConnectFailureCase{"NetworkUnreachable",
                           {.ConnectError = ENETUNREACH},
                           "Connection failed with error 10051"},
        ConnectFailureCase{"RefusedAfterTheLookup",
                           {.ConnectError = ECONNREFUSED},
                           "Connection failed. The attempt to connect was forcefully rejected."},
        ConnectFailureCase{
            "LookupFindsNothing", {.LookupStatus = EAI_NONAME}, "Socket error 11001"},
        ConnectFailureCase{"LookupServerSilent", {.LookupStatus = EAI_AGAIN}, "Socket error 11001"},
        // Only a name that is not found is a lookup error; a resolver that fails for another
        // reason is still the attempt to connect failing.
        ConnectFailureCase{"TimedOutInTheLookup",
                           {.LookupStatus = EAI_SYSTEM, .SystemError = ETIMEDOUT},
                           "Connection failed with error 10060"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FailingNetwork, ErrorOnTheEstablishedConnectionIsASocketError) {
    FakeCard card;
    Use({.ReceiveError = ENETDOWN}, QStringLiteral("127.0.0.1"), card.Port());
    Vm->Open();
    ASSERT_TRUE(WaitUntil([this] { return Vm->Connected(); }));
    ASSERT_EQ(Log, std::vector<std::string>{"connect"});
    card.Send(FakeCard::StatusFrame(0x81));
    ASSERT_TRUE(WaitUntil([this] { return !Errors.Messages.empty(); }));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Socket error 10050"});
}

// A name with an empty label, which the C library's resolver refuses before any query is sent,
// so this is a real failed lookup with nothing leaving the machine.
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
