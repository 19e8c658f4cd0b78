// When vm201ctl is done, for every way a card may greet a new connection: it sends its
// commands once the card is ready (its state reported, a sign-in it asked for accepted), asks
// for the status once they are answered, and prints the answer.
#include "SimCard.h"

namespace {

struct GreetingCase {
    const char* Name;
    // vm201-sim's --greeting.
    const char* Shape;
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

class Greeting : public ::testing::TestWithParam<GreetingCase> {};

const QString Toggle1 = Hex(FakeCard::Frame('T', {0x01}));
const QString On2 = Hex(FakeCard::Frame('O', {0x02}));
const QString User = CredentialFrame('U', "admin");

// vm201-sim greeting in the case's shape, with relay 1 on and named Lamp.
TEST_P(Greeting, CommandsGoOutOnceTheCardIsReady) {
    const GreetingCase& test = GetParam();
    QStringList signIn;
    QStringList simulator{"--name", "1=Lamp", "--greeting", test.Shape};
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
    EXPECT_EQ(card.ReceivedFrames(2), test.Frames);
    EXPECT_EQ(ctl.OutputLines().value(0), test.FirstLine);
}

// Only the names greeting tells vm201ctl the relays' names; after the others it prints its own.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Greeting,
    ::testing::Values(GreetingCase{"NamesAndStatus",
                                   "names",
                                   false,
                                   {"status"},
                                   {StatusRequest()},
                                   "relay 1  on   -      Lamp"},
                      GreetingCase{"NamesAndStatusThenACommand",
                                   "names",
                                   false,
                                   {"on", "2"},
                                   {On2, StatusRequest()},
                                   "relay 1  on   -      Lamp"},
                      GreetingCase{"SignInFirst",
                                   "names",
                                   true,
                                   {"toggle", "1"},
                                   {User, LoggedPasswordFrame(), Toggle1, StatusRequest()},
                                   "relay 1  off  -      Lamp"},
                      GreetingCase{"StatusOnly",
                                   "status",
                                   false,
                                   {"toggle", "1"},
                                   {Toggle1, StatusRequest()},
                                   "relay 1  off  -      Relay 1"},
                      // Asked by the session after its greeting wait; ready with the answer.
                      GreetingCase{"Nothing",
                                   "none",
                                   false,
                                   {"status"},
                                   {StatusRequest(), StatusRequest()},
                                   "relay 1  on   -      Relay 1"},
                      // The status that made the session ready may have been the card's own,
                      // with the answer to the session's request still to come: one more
                      // status request behind the command.
                      GreetingCase{"NothingThenACommand",
                                   "none",
                                   false,
                                   {"on", "2"},
                                   {StatusRequest(), On2, StatusRequest(), StatusRequest()},
                                   "relay 1  on   -      Relay 1"},
                      GreetingCase{
                          "SignInThenNothing",
                          "none",
                          true,
                          {"toggle", "1"},
                          {User, LoggedPasswordFrame(), StatusRequest(), Toggle1, StatusRequest(),
                           StatusRequest()},
                          "relay 1  off  -      Relay 1"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A card that never falls quiet (here a status frame every 20 ms) still gets its command and
// is done: nothing waits for the card to stop talking, which would last until the time-out.
// A generous one, as a slow machine may take a while for the exchange itself.
TEST(Chatter, ACardThatNeverFallsQuietIsServedAtOnce) {
    SimCard card({"--chatter-ms", "20"});
    CtlProcess ctl;
    ASSERT_EQ(ctl.Run(card.At({"--timeout", "10", "on", "3"})), 0)
        << ctl.StandardError().toStdString();
    EXPECT_EQ(card.ReceivedFrames(1),
              (QStringList{Hex(FakeCard::Frame('O', {0x04})), StatusRequest()}));
    EXPECT_EQ(ctl.OutputLines().value(2), "relay 3  on   -      Relay 3");
}

} // namespace
