/*
 * Checks how a command line becomes simulator options: the values that hold when nothing is given,
 * a long line that sets many options at once, and the message for lines that cannot be used. Parse
 * supplies the program name and returns the result; ErrorOf goes through Parse and turns the
 * exception into text, so good and bad lines take the same path. Password files are real files in
 * a temporary folder that each test gets anew. No server is started: parsing alone is under test,
 * which includes reading the password file.
 */
#include "SimOptions.h"

#include "Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SimOptionsTest : public ::testing::Test {
protected:
    // A password file in a fresh temporary folder.
    QString PasswordFile(const QByteArray& contents) {
        // The counter gives each file its own name, since one test may need several of them at the
        // same time.
        const QString path = FFolder.filePath("password" + QString::number(FFiles++));
        // The local QFile is closed when the function returns, which flushes the contents before
        // the parser opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    static ParsedSimOptions Parse(QStringList arguments) {
        // The parser expects the program name as the first argument, as in a real argument list;
        // without it the first option would stand in that place.
        arguments.prepend("vm201-sim");
        return ParseSimOptions(arguments);
    }

    static std::string ErrorOf(const QStringList& arguments) {
        try {
            Parse(arguments);
        } catch (const Exception& error) {
            return error.Message();
        }
        // Returned when nothing was thrown. It contains none of the expected messages, so a line
        // that is wrongly accepted fails the comparison and shows this text.
        return "(no error)";
    }

private:
    // Removes the folder with its files when the fixture is destroyed, after each test.
    QTemporaryDir FFolder;
    int FFiles = 0;
};

TEST_F(SimOptionsTest, DefaultsAreACardOnTheLoopbackAtPort9760WithoutFaults) {
    const ParsedSimOptions parsed = Parse({});
    EXPECT_EQ(parsed.Action, SimAction::Run);
    const SimOptions& options = parsed.Options;
    EXPECT_EQ(options.ListenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(options.Port, 9760);
    // Without a user and a password file there are no credentials at all, as opposed to empty
    // ones.
    EXPECT_FALSE(options.SignIn);
    // A relay without a given name stays unset, which differs from having an empty name.
    for (const auto& name : options.RelayNames)
        EXPECT_FALSE(name);
    EXPECT_FALSE(options.InputName);
    EXPECT_FALSE(options.Faults.Split);
    EXPECT_FALSE(options.Faults.Junk);
    // -1 means that the connection is never dropped. 0 could not serve as the default, because it
    // is a valid value that closes the connection before the first frame.
    EXPECT_EQ(options.Faults.DropAfter, -1);
    EXPECT_EQ(options.Faults.DelayMs, 0);
    EXPECT_EQ(options.Faults.Greeting, GreetingShape::NamesAndStatus);
    EXPECT_EQ(options.Faults.ChatterMs, 0);
    EXPECT_EQ(options.Choices, CardChoices{});
    EXPECT_FALSE(options.Choices.PulseSetsTimer);
    EXPECT_FALSE(options.Choices.ForceKeepsOthers);
    EXPECT_FALSE(options.Verbose);
}

TEST_F(SimOptionsTest, ReadsEveryOption) {
    // One line with many options shows that they do not disturb each other. Relay 3 is named
    // twice, with relay 8 in between, to show that a repeated option replaces the earlier value
    // for that relay alone.
    const SimOptions options = Parse({"--listen",
                                      "::1",
                                      "--port",
                                      "0",
                                      "--name",
                                      "3=Lamp",
                                      "--name",
                                      "8=Pump",
                                      "--name",
                                      "3=Fan",
                                      "--name",
                                      "1=0123456789abcdef",
                                      "--input-name",
                                      "Door",
                                      "--split",
                                      "--junk",
                                      "--drop-after",
                                      "4",
                                      "--delay-ms",
                                      "50",
                                      "--greeting",
                                      "none",
                                      "--chatter-ms",
                                      "20",
                                      "--verbose",
                                      "--pulse-sets-timer",
                                      "--force-keeps-others"})
                                   .Options;
    EXPECT_EQ(options.ListenAddress, QHostAddress(QHostAddress::LocalHostIPv6));
    // 0 is accepted here and kept as given; the port itself is chosen later, when the server
    // listens.
    EXPECT_EQ(options.Port, 0);
    // Relay numbers start at 1 and the array at 0, so relay 1 is found at index 0. This name has
    // 16 characters, the longest allowed; one more is rejected in the test of wrong command lines.
    EXPECT_EQ(options.RelayNames[0], "0123456789abcdef");
    EXPECT_EQ(options.RelayNames[2], "Fan") << "the last --name for a relay wins";
    EXPECT_EQ(options.RelayNames[7], "Pump");
    EXPECT_FALSE(options.RelayNames[1]);
    EXPECT_EQ(options.InputName, "Door");
    EXPECT_TRUE(options.Faults.Split);
    EXPECT_TRUE(options.Faults.Junk);
    EXPECT_EQ(options.Faults.DropAfter, 4);
    EXPECT_EQ(options.Faults.DelayMs, 50);
    EXPECT_EQ(options.Faults.Greeting, GreetingShape::Nothing);
    EXPECT_EQ(options.Faults.ChatterMs, 20);
    EXPECT_TRUE(options.Choices.PulseSetsTimer);
    EXPECT_TRUE(options.Choices.ForceKeepsOthers);
    EXPECT_TRUE(options.Verbose);
}

TEST_F(SimOptionsTest, HelpAndVersionWinOverEverythingElse) {
    // The other option is valid here, so this shows that help decides the action even when there
    // is something to run with.
    EXPECT_EQ(Parse({"--port", "0", "--help"}).Action, SimAction::ShowHelp);
    EXPECT_EQ(Parse({"-h"}).Action, SimAction::ShowHelp);
    EXPECT_EQ(Parse({"--version"}).Action, SimAction::ShowVersion);
    const QString help = SimHelpText();
    // Looks for a few telling pieces of the text only, so the rest of the help can be reworded
    // without touching this test.
    for (const char* part : {"--password-file", "--drop-after",
                             "force: the masked relays on, "
                             "all others off",
                             "only reported", "input on"})
        EXPECT_TRUE(help.contains(part)) << part;
}

// An IPv6 address as vm201ctl and the bridge take it: with or without its brackets.
TEST_F(SimOptionsTest, ListensOnAnIpv6AddressWithOrWithoutBrackets) {
    for (const char* address : {"::1", "[::1]"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Parse({"--listen", address}).Options.ListenAddress,
                  QHostAddress(QHostAddress::LocalHostIPv6));
    }
}

// Each file is read through the real option and then compared by way of the credentials, the way a
// sign-in would be. Just one line end goes, so "secret\n\n" keeps a line feed as its seventh
// character, and blanks at either end stay. After that nine characters count: "a-long-password"
// becomes "a-long-pa".
TEST_F(SimOptionsTest, PasswordFileLosesOneLineEndAndIsCutLikeTheClientCutsIt) {
    const struct {
        QByteArray Contents;
        QString Password;
    } cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"secret\r\n", "secret"},
        {"secret\n\n", "secret\n"},
        {"a-long-password\n", "a-long-pa"},
        {" spaced \n", " spaced "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Contents.toStdString());
        const SimOptions options =
            Parse({"--user", "administrator", "--password-file", PasswordFile(row.Contents)})
                .Options;
        // Has to stop the test, because the next statement reads through this value.
        ASSERT_TRUE(options.SignIn);
        // The user name is cut in the same way: "administrator" on the command line matches the
        // nine characters "administr".
        EXPECT_TRUE(
            options.SignIn->Match(ToCredentialField("administr"), ToCredentialField(row.Password)));
    }
}

TEST_F(SimOptionsTest, RejectsWrongCommandLinesWithAMessage) {
    const QString goodFile = PasswordFile("secret\n");
    // Empty from the start, while the next file becomes empty once its line end is taken off; both
    // must end in the same message.
    const QString emptyFile = PasswordFile("");
    const QString lineEndOnly = PasswordFile("\n");
    // 5000 bytes are past what the parser reads as a password file, so it must refuse the file
    // instead of cutting the contents to nine characters.
    const QString hugeFile = PasswordFile(QByteArray(5000, 'x'));
    const struct {
        QStringList Arguments;
        std::string Message;
    } cases[] = {
        {{"--port", "65536"}, "--port needs a whole number from 0 to 65535, not '65536'"},
        {{"--port", "-1"}, "--port needs a whole number from 0 to 65535, not '-1'"},
        {{"--port", "0x10"}, "--port needs a whole number from 0 to 65535, not '0x10'"},
        {{"--port"}, "Missing value after '--port'."},
        {{"--drop-after", "-1"}, "--drop-after needs a whole number from 0 to 1000000"},
        {{"--delay-ms", "soon"}, "--delay-ms needs a whole number from 0 to 600000"},
        {{"--greeting", "names,status"},
         "--greeting needs 'names', 'status' or 'none', not 'names,status'"},
        {{"--chatter-ms", "0"}, "--chatter-ms needs a whole number from 1 to 600000"},
        {{"--name", "0=X"},
         "--name needs a relay number from 1 to 8, '=' and the name, not "
         "'0=X'"},
        {{"--name", "9=X"}, "--name needs a relay number from 1 to 8"},
        {{"--name", "Lamp"}, "--name needs a relay number from 1 to 8"},
        {{"--name", "=Lamp"}, "--name needs a relay number from 1 to 8"},
        {{"--name", "3=0123456789abcdefg"},
         "The name of relay 3 is longer than 16 characters: '0123456789abcdefg'"},
        {{"--input-name", "0123456789abcdefg"}, "The name of the input is longer than 16"},
        {{"--listen", "localhost"}, "--listen needs an IP address, not 'localhost'"},
        {{"--user", "bob"}, "--user and --password-file go together"},
        {{"--password-file", goodFile}, "--user and --password-file go together"},
        {{"--user", "", "--password-file", goodFile}, "The user name is empty"},
        {{"--user", "bob", "--password-file", goodFile + ".missing"},
         "cannot read the password file '" + goodFile.toStdString() + ".missing': "},
        {{"--user", "bob", "--password-file", emptyFile},
         "the password file '" + emptyFile.toStdString() + "' is empty"},
        {{"--user", "bob", "--password-file", lineEndOnly},
         "the password file '" + lineEndOnly.toStdString() + "' is empty"},
        {{"--user", "bob", "--password-file", hugeFile},
         "the password file '" + hugeFile.toStdString() + "' is too long"},
        {{"--listen", "127.0.0.1:9760"}, "--listen needs an IP address, not '127.0.0.1:9760'"},
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"extra"}, "Unexpected argument 'extra'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Arguments.join(' ').toStdString());
        // Looks for the expected text anywhere in the message. Some rows give just the beginning,
        // such as the missing file, where the reason that follows is left open.
        EXPECT_NE(ErrorOf(row.Arguments).find(row.Message), std::string::npos)
            << ErrorOf(row.Arguments);
    }
}

} // namespace
