/*
 * Starts the main window with different argument lists and checks which host, port and relay mode
 * it takes from them. A table row supplies the arguments and the expected values, and the
 * parameterized test compares them with the edits, the action and the menu item. These rows must
 * neither send the card anything nor raise a message box. The last test carries an empty port on
 * to the connect command, where it is rejected.
 */
#include "MainWindowFixture.h"

namespace {

struct CommandLineCase {
    // Also ends the generated test name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    QStringList arguments;
    QString host;
    QString port;
    bool oneRelay;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const CommandLineCase& test, std::ostream* out) {
    *out << test.name;
}

class CommandLine : public MainWindowTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, SetsHostPortAndMode) {
    const CommandLineCase& test = GetParam();
    Start(test.arguments);
    EXPECT_EQ(Form->Ui().HostEdit->text(), test.host);
    EXPECT_EQ(Form->Ui().PortEdit->text(), test.port);
    EXPECT_EQ(Form->Ui().OneRelayAction->Checked(), test.oneRelay);
    // The mode shows in two places, and checking both catches one that no longer follows the
    // other.
    EXPECT_EQ(Form->Ui().OneRelayMI->isChecked(), test.oneRelay);
    EXPECT_TRUE(Card.Received().isEmpty());
    EXPECT_TRUE(Boxes.empty());
}

// An argument used as a value is still tested as an option itself. With "-c", "-S", "one" the host
// becomes "-s", lowered like other hosts, and "-S" then takes "one" and turns the mode on. An
// option in last place takes an empty value, yet a lone "-c" changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, "127.0.0.1", "9760", false},
        CommandLineCase{"SingleArgumentIgnored", {"-c"}, "127.0.0.1", "9760", false},
        CommandLineCase{
            "HostThenPort", {"-c", "MyCard.Lan", "-p", "8080"}, "mycard.lan", "8080", false},
        CommandLineCase{
            "PortThenHost", {"-P", "8080", "-C", "MyCard.Lan"}, "mycard.lan", "8080", false},
        CommandLineCase{"QuotesRemoved", {"-c", "\"Card\"", "-p", "\"12\""}, "card", "12", false},
        CommandLineCase{"OnlyAsciiLowered",
                        {"-c", "\xC3\x84RGER", "x"},
                        QString::fromUtf8("\xC3\x84rger"),
                        "9760",
                        false},
        CommandLineCase{"OneInCapitals", {"-s", "ONE"}, "127.0.0.1", "9760", true},
        CommandLineCase{"AllTurnsOff", {"-s", "one", "-s", "all"}, "127.0.0.1", "9760", false},
        CommandLineCase{"OtherModeWordIgnored", {"-s", "some"}, "127.0.0.1", "9760", false},
        CommandLineCase{"ModeKeepsQuotes", {"-s", "\"one\""}, "127.0.0.1", "9760", false},
        CommandLineCase{"ValueTestedAgainstLaterOptions", {"-c", "-p", "123"}, "-p", "123", false},
        CommandLineCase{"HostValueTakesModeOption", {"-c", "-S", "one"}, "-s", "9760", true},
        CommandLineCase{"OptionLastTakesEmpty", {"word", "-p"}, "127.0.0.1", "", false},
        CommandLineCase{"HostLastEmptiesHost", {"word", "-c"}, "", "9760", false},
        CommandLineCase{"ModeLastChangesNothing", {"word", "-s"}, "127.0.0.1", "9760", false},
        CommandLineCase{
            "OtherSpellingsSkipped", {"--c", "x", "-host", "y"}, "127.0.0.1", "9760", false},
        CommandLineCase{
            "PortNotValidated", {"-p", "12ab345678"}, "127.0.0.1", "12ab345678", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The leading "word" matters, because a single argument would be ignored and the port would stay
// 9760.
TEST_F(MainWindowTest, EmptyPortFromTheCommandLineFailsToConnect) {
    Start({"word", "-p"});
    Form->Ui().ConnectAction->Execute();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "'' is not a valid integer value.");
    EXPECT_FALSE(Form->VM201().Connected());
}

} // namespace
