// When vm201ctl is done, for every way a card may greet a new connection: it sends its
// commands once the card is ready (its state reported, a sign-in it asked for accepted), asks
// for the status once they are answered, and prints the answer.
#include "CardFixture.h"
#include "SimCard.h"

#include <QTimer>

namespace {

struct GreetingCase {
    const char* Name;
    QByteArray Greeting;
    bool SignIn;
    QStringList Arguments;
    // The frames the card receives, status requests included.
    QStringList Frames;
    // The first line printed.
    QString FirstLine;
};

void PrintTo(const GreetingCase& test, std::ostream* out) {
    *out << test.Name;
}

// A card whose greeting is the case's bytes (vm201-sim greets in one way only).
class Greeting : public CardFixture, public ::testing::WithParamInterface<GreetingCase> {};

const QString Toggle1 = Hex(FakeCard::Frame('T', {0x01}));
const QString On2 = Hex(FakeCard::Frame('O', {0x02}));
const QString User = CredentialFrame('U', "admin");
const QString Password = CredentialFrame('W', "secret");

TEST_P(Greeting, CommandsGoOutOnceTheCardIsReady) {
    const GreetingCase& test = GetParam();
    Responder.Greeting = test.Greeting;
    Responder.RelaysOn = 0x01;
    if (test.SignIn)
        Responder.RequiredSignIn = CardResponder::SignIn{"admin", "secret"};
    QStringList arguments = test.Arguments;
    if (test.SignIn)
        arguments = QStringList{"--user", "admin", "--password-file", "-"} + arguments;
    Ctl.Start(AtCard(arguments), "secret\n");
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0) << ErrorText().toStdString();
    EXPECT_EQ(ReceivedFrames(), test.Frames);
    EXPECT_EQ(Ctl.OutputLines().value(0), test.FirstLine);
}

// vm201-sim greets with its names and its status, after the sign-in it asks for; the other
// shapes are no simulator's, so a fake card in the test greets with them.
class SimulatorGreeting : public ::testing::TestWithParam<GreetingCase> {};

// vm201-sim with relay 1 on and named Lamp.
TEST_P(SimulatorGreeting, CommandsGoOutOnceTheCardIsReady) {
    const GreetingCase& test = GetParam();
    QStringList signIn;
    QStringList simulator{"--name", "1=Lamp"};
    if (test.SignIn) {
        signIn = QStringList{"--user", "admin", "--password-file", "-"};
        simulator += signIn;
    }
    SimCard card(simulator, "secret\n");
    card.Prepare(signIn + QStringList{"on", "1"}, "secret");
    CtlProcess ctl;
    ctl.Start(card.At(signIn + test.Arguments), "secret\n");
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
    // The password frame is masked in the simulator's log.
    QStringList frames = test.Frames;
    frames.replaceInStrings(Password, LoggedPasswordFrame());
    EXPECT_EQ(card.ReceivedFrames(2), frames);
    EXPECT_EQ(ctl.OutputLines().value(0), test.FirstLine);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SimulatorGreeting,
                         ::testing::Values(GreetingCase{"NamesAndStatus",
                                                        QByteArray(),
                                                        false,
                                                        {"status"},
                                                        {StatusRequest()},
                                                        "relay 1  on   -      Lamp"},
                                           GreetingCase{"NamesAndStatusThenACommand",
                                                        QByteArray(),
                                                        false,
                                                        {"on", "2"},
                                                        {On2, StatusRequest()},
                                                        "relay 1  on   -      Lamp"},
                                           GreetingCase{"SignInFirst",
                                                        QByteArray(),
                                                        true,
                                                        {"toggle", "1"},
                                                        {User, Password, Toggle1, StatusRequest()},
                                                        "relay 1  off  -      Lamp"}),
                         [](const auto& row) { return std::string(row.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Shapes, Greeting,
    ::testing::Values(GreetingCase{"StatusOnly",
                                   FakeCard::StatusFrame(0x01),
                                   false,
                                   {"toggle", "1"},
                                   {Toggle1, StatusRequest()},
                                   "relay 1  off  -      Relay 1"},
                      // Asked by the session after its greeting wait; ready with the answer.
                      GreetingCase{"Nothing",
                                   QByteArray(),
                                   false,
                                   {"status"},
                                   {StatusRequest(), StatusRequest()},
                                   "relay 1  on   -      Relay 1"},
                      // The status that made the session ready may have been the card's own,
                      // with the answer to the session's request still to come: one more
                      // status request behind the command.
                      GreetingCase{"NothingThenACommand",
                                   QByteArray(),
                                   false,
                                   {"on", "2"},
                                   {StatusRequest(), On2, StatusRequest(), StatusRequest()},
                                   "relay 1  on   -      Relay 1"},
                      GreetingCase{"SignInThenNothing",
                                   QByteArray(),
                                   true,
                                   {"toggle", "1"},
                                   {User, Password, StatusRequest(), Toggle1, StatusRequest(),
                                    StatusRequest()},
                                   "relay 1  off  -      Relay 1"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A card that never falls quiet (here a status frame every 20 ms) still gets its command and
// is done well within a short time-out: nothing waits for the card to stop talking. vm201-sim
// talks only when asked or when something changes, so the fake card in the test chatters.
using Chatter = CardFixture;

TEST_F(Chatter, ACardThatNeverFallsQuietIsServedAtOnce) {
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, [this] { Card.Send(Responder.StatusFrame()); });
    chatter.start(20);
    ASSERT_EQ(Ctl.Run(AtCard({"--timeout", "1", "on", "3"})), 0) << ErrorText().toStdString();
    EXPECT_EQ(ReceivedFrames(), (QStringList{Hex(FakeCard::Frame('O', {0x04})), StatusRequest()}));
    EXPECT_EQ(Ctl.OutputLines().value(2), "relay 3  on   -      Relay 3");
}

} // namespace
