/*
 * Drives a card server in the test process over loopback, mostly with raw frames from SimClient
 * and in the sign-in cases with TVM201. StartServer comes first in each test, because the clients
 * need its port. Frames are counted from the connection or from the last TakeFrames, so a wait for
 * 11 means the sign-in request and the ten frames of the greeting. Where silence is expected, a
 * later frame that must arrive shows that nothing came before it.
 */
#include "CardServer.h"
#include "ClientSession.h"
#include "HexFrames.h"
#include "SimClient.h"

#include "FakeCard.h"
#include "VM201.h"

#include <QSignalSpy>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A card server on a free loopback port, in this process.
class CardServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port. With default settings no sign-in is asked for and
    // the greeting comes at once. A failed ASSERT leaves only this function, and the test goes on.
    void StartServer(SessionSettings settings = {}) {
        FServer = std::make_unique<CardServer>(settings);
        ASSERT_TRUE(FServer->Listen(QHostAddress::LocalHost, 0))
            << FServer->ErrorString().toStdString();
    }
    // The client is returned even if it failed to connect, because ASSERT can't be used in a
    // function that returns a value. The caller owns it, and destroying it ends the connection.
    std::unique_ptr<SimClient> Connect() {
        auto client = std::make_unique<SimClient>(FServer->Port());
        EXPECT_TRUE(client->WaitConnected());
        return client;
    }
    // Both texts go through ToCredentialField, so the card compares against cut and converted
    // fields, which the long and the beyond-Latin-1 cases rely on.
    static SessionSettings WithSignIn(const QString& user, const QString& password) {
        SessionSettings settings;
        settings.SignIn = Credentials{ToCredentialField(user), ToCredentialField(password)};
        return settings;
    }

    std::unique_ptr<CardServer> FServer;
};

struct SignInCase {
    const char* Name;
    QString ConfiguredUser;
    QString ConfiguredPassword;
    QString User;
    QString Password;
    bool Accepted;
};

void PrintTo(const SignInCase& row, std::ostream* out) {
    *out << row.Name;
}

// WithParamInterface adds the parameter alone: CardServerTest already brings in ::testing::Test,
// and a second base of that type would be ambiguous.
class SignInWithTheProgramsClient : public CardServerTest,
                                    public ::testing::WithParamInterface<SignInCase> {};

// The project's own connection component signs in: what it sends for the texts is what the
// card compares against.
TEST_P(SignInWithTheProgramsClient, AcceptsExactlyTheConfiguredCredentials) {
    const SignInCase& row = GetParam();
    StartServer(WithSignIn(row.ConfiguredUser, row.ConfiguredPassword));
    FServer->Card().SetRelayName(2, "Lamp");

    TVM201 card;
    int authRequests = 0;
    int authFailures = 0;
    int statusChanges = 0;
    card.OnAuthRequired = [&](TVM201& sender) {
        ++authRequests;
        sender.Authenticate(row.User, row.Password);
    };
    card.OnAuthFailed = [&](TVM201&) { ++authFailures; };
    card.OnStatusChanged = [&](TVM201&) { ++statusChanges; };
    card.SetHost("127.0.0.1");
    card.SetPort(FServer->Port());
    card.Open();

    if (row.Accepted) {
        // The names are read as soon as the first status is seen, so the greeting must have
        // delivered them by then.
        ASSERT_TRUE(WaitUntil([&] { return statusChanges == 1; }));
        EXPECT_EQ(authFailures, 0);
        EXPECT_EQ(card.Relays().GetRelay(2)->Name(), "Lamp");
        EXPECT_EQ(card.Input().Name(), "Input");
    } else {
        ASSERT_TRUE(WaitUntil([&] { return authFailures == 1; }));
        // Still connected, waiting for another attempt and ignoring commands meanwhile: the
        // relay switched before the right sign-in is still off in the greeting's status.
        card.SwitchOn(0x01);
        card.Authenticate(row.ConfiguredUser, row.ConfiguredPassword);
        ASSERT_TRUE(WaitUntil([&] { return statusChanges == 1; }));
        EXPECT_FALSE(card.Relays().GetRelay(0)->Powered());
        EXPECT_EQ(FServer->Card().RelaysOn(), 0);
        EXPECT_EQ(authFailures, 1);
    }
    // The refused attempt brings no new request: the retry had to be made without one.
    EXPECT_EQ(authRequests, 1);
}

// Fields hold nine characters, so "administrator" and "administr" are the same user. U+0141, the
// first letter of the last case, keeps only its low byte 0x41, which is "A". The comparison minds
// upper and lower case, and a shortened or empty password doesn't pass.
INSTANTIATE_TEST_SUITE_P(
    Credentials, SignInWithTheProgramsClient,
    ::testing::Values(SignInCase{"Right", "bob", "secret", "bob", "secret", true},
                      SignInCase{"WrongPassword", "bob", "secret", "bob", "Secret", false},
                      SignInCase{"PasswordTooShort", "bob", "secret", "bob", "secre", false},
                      SignInCase{"WrongUser", "bob", "secret", "bobby", "secret", false},
                      SignInCase{"EmptyPassword", "bob", "secret", "bob", "", false},
                      SignInCase{"LongTextsCountToTheNinthCharacter", "administrator",
                                 "a-long-password", "administr", "a-long-pa", true},
                      SignInCase{"CharactersBeyondLatin1ByTheirLowByte",
                                 QString::fromUtf8("\xC5\x81ukasz"), "pass", "Aukasz", "pass",
                                 true}),
    [](const ::testing::TestParamInfo<SignInCase>& row) { return row.param.Name; });

TEST_F(CardServerTest, SignInFramesInTheWrongOrderFailAndLaterOnesAreIgnored) {
    StartServer(WithSignIn("bob", "secret"));
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(1));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::Frame('A')}));

    client->SendFrame('O', QByteArray(1, '\x01')); // before the sign-in: ignored
    client->SendFrame('W', SignInField("secret")); // a password without a user name
    ASSERT_TRUE(client->WaitForFrames(1));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::Frame('X')}));

    client->SignIn("bob", "secret");
    // Ten, not eleven, as the sign-in request was taken earlier. The greeting's status also shows
    // that the early 'O' switched nothing.
    ASSERT_TRUE(client->WaitForFrames(10));
    EXPECT_EQ(client->TakeFrames(), DefaultGreeting());

    // Signed in: more sign-in frames mean nothing and get no answer; the status request that
    // follows is the next thing answered.
    client->SignIn("eve", "nothing");
    client->SendFrame('R');
    ASSERT_TRUE(client->WaitForFrames(1));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::StatusFrame(0)}));
}

TEST_F(CardServerTest, OnlyAChangeReachesTheOtherClients) {
    StartServer();
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->WaitForFrames(10));
    ASSERT_TRUE(second->WaitForFrames(10));
    first->TakeFrames();
    second->TakeFrames();

    first->SendFrame('R');
    first->SendFrame('O', QByteArray(1, '\x00')); // changes nothing
    first->SendFrame('E', QByteArray(1, '\x04'));
    ASSERT_TRUE(first->WaitForFrames(3));
    ASSERT_TRUE(second->WaitForFrames(1));
    EXPECT_EQ(first->TakeFrames(),
              QList<QByteArray>({FakeCard::StatusFrame(0), FakeCard::StatusFrame(0),
                                 FakeCard::StatusFrame(0, 0x04)}));
    // Frames on one connection keep their order, so a status sent for 'R' or the unchanged 'O'
    // would stand before this one.
    EXPECT_EQ(second->TakeFrames(), QList<QByteArray>({FakeCard::StatusFrame(0, 0x04)}));

    FServer->SetInput(true);
    FServer->SetInput(true); // no change, no frame
    FServer->SetInput(false);
    ASSERT_TRUE(first->WaitForFrames(2));
    ASSERT_TRUE(second->WaitForFrames(2));
    const QList<QByteArray> expected{FakeCard::StatusFrame(0, 0x04, 1),
                                     FakeCard::StatusFrame(0, 0x04, 0)};
    EXPECT_EQ(first->TakeFrames(), expected);
    EXPECT_EQ(second->TakeFrames(), expected);
}

TEST_F(CardServerTest, ClientsNotYetSignedInHearNothingOfOthersChanges) {
    StartServer(WithSignIn("bob", "secret"));
    auto signedIn = Connect();
    auto waiting = Connect();
    ASSERT_TRUE(signedIn->WaitForFrames(1));
    ASSERT_TRUE(waiting->WaitForFrames(1));
    signedIn->SignIn("bob", "secret");
    ASSERT_TRUE(signedIn->WaitForFrames(11));

    signedIn->SendFrame('T', QByteArray(1, '\x02'));
    FServer->SetInput(true);
    // The request, ten greeting frames and two changes: once they are here, both changes were made
    // before the other client signs in.
    ASSERT_TRUE(signedIn->WaitForFrames(13));
    waiting->SignIn("bob", "secret");
    ASSERT_TRUE(waiting->WaitForFrames(11));
    // A change that had reached this client early would show as a status between the request and
    // the greeting.
    const QList<QByteArray> expected =
        QList<QByteArray>({FakeCard::Frame('A')}) + DefaultGreeting(0x02, 0, 1);
    EXPECT_EQ(waiting->Frames(), expected) << "the current state, once signed in, and no more";
}

TEST_F(CardServerTest, GarbageFloodNeitherOverflowsNorStopsTheCard) {
    StartServer();
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(10));
    client->TakeFrames();

    // Far more than the parser's 4096 bytes, none of them a frame; then a real command.
    client->Send(QByteArray(256 * 1024, '\x55'));
    // 02 starts a frame, but a second 02 read as the length is too small, since even a frame
    // without data has five bytes. The last of the flood meets the command's own 02, and the
    // parser must still find the frame there.
    client->Send(QByteArray(256 * 1024, '\x02'));
    client->SendFrame('T', QByteArray(1, '\x80'));
    // Half a megabyte has to be read first, hence the longer wait.
    ASSERT_TRUE(client->WaitForFrames(1, 10000));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::StatusFrame(0x80)}));
    EXPECT_FALSE(client->Disconnected());
}

TEST_F(CardServerTest, VerboseLogShowsFramesButNeverThePassword) {
    std::vector<std::string> log;
    SessionSettings settings = WithSignIn("bob", "hunter2");
    settings.Log = [&log](const std::string& line) { log.push_back(line); };
    StartServer(settings);
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(1));
    client->SignIn("bob", "hunter2");
    ASSERT_TRUE(client->WaitForFrames(11));

    auto logged = [&log](const std::string& text) {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    // The byte before the closing 03 brings the sum to a multiple of 256: in hex, 02 + 05 + 41 =
    // 48, and 48 + B8 = 100.
    EXPECT_TRUE(logged("[1] out 02 05 41 B8 03 "));
    EXPECT_TRUE(logged("[1] in  02 0E 55 62 6F 62 00 00 00 00 00 00 68 03 "));
    // Ten bytes are masked: the nine of the field and the checksum, which would give away the sum
    // of the password's bytes.
    EXPECT_TRUE(logged("[1] in  02 0E 57 ** ** ** ** ** ** ** ** ** ** 03 "));
    EXPECT_TRUE(logged("[1] out 02 08 53 00 00 00 A3 03 "));
    // "hunter2" in hex, in whole or in part.
    EXPECT_FALSE(logged("68 75 6E"));
    EXPECT_FALSE(logged("hunter"));
}

TEST_F(CardServerTest, ShutdownSendsClosingFrameToEveryClientAndReportsWhenAllAreGone) {
    StartServer(WithSignIn("bob", "secret"));
    auto waiting = Connect();
    auto signedIn = Connect();
    ASSERT_TRUE(waiting->WaitForFrames(1));
    ASSERT_TRUE(signedIn->WaitForFrames(1));
    signedIn->SignIn("bob", "secret");
    ASSERT_TRUE(signedIn->WaitForFrames(11));

    // Made before Shutdown, or a signal sent during that call would be missed.
    QSignalSpy complete(FServer.get(), &CardServer::ShutdownComplete);
    FServer->Shutdown();
    ASSERT_TRUE(waiting->WaitForDisconnect());
    ASSERT_TRUE(signedIn->WaitForDisconnect());
    EXPECT_EQ(waiting->Frames().last(), FakeCard::Frame('C'));
    EXPECT_EQ(signedIn->Frames().last(), FakeCard::Frame('C'));
    ASSERT_TRUE(WaitUntil([&] { return complete.count() == 1; }));
    EXPECT_EQ(FServer->ClientCount(), 0);

    // Refused, not merely slow to connect: a connection the system accepts for a listening
    // port needs nothing from this event loop.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, FServer->Port());
    EXPECT_FALSE(late.waitForConnected(5000)) << "still listening";
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(CardServerTest, ShutdownWithoutClientsCompletesToo) {
    StartServer();
    QSignalSpy complete(FServer.get(), &CardServer::ShutdownComplete);
    FServer->Shutdown();
    // QSignalSpy::wait counts only signals that arrive after it begins, so this passes only if the
    // signal comes from the event loop once Shutdown has returned.
    EXPECT_TRUE(complete.wait(2000));
}

TEST_F(CardServerTest, ClientsBeyondTheLimitAreTurnedAway) {
    StartServer();
    std::vector<std::unique_ptr<SimClient>> clients;
    for (int index = 0; index < CardServer::MaximumClients; ++index) {
        clients.push_back(Connect());
        // The greeting proves that the server has taken this client in before the next one
        // connects, so the extra client below is the one over the limit.
        ASSERT_TRUE(clients.back()->WaitForFrames(10));
    }
    SimClient extra(FServer->Port());
    EXPECT_TRUE(extra.WaitForDisconnect());
    EXPECT_TRUE(extra.Frames().isEmpty());

    clients.front().reset(); // room again
    // The server learns of the closed socket through the event loop, so a connection made at once
    // could still be turned away.
    ASSERT_TRUE(WaitUntil([&] { return FServer->ClientCount() < CardServer::MaximumClients; }));
    auto another = Connect();
    EXPECT_TRUE(another->WaitForFrames(10));
}

} // namespace
