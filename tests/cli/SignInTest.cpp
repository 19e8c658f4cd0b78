/*
 * Runs vm201ctl as a process against a simulated card that demands a sign-in, then compares the
 * exit status, the output and the frames the card logged. The card numbers its clients as they
 * connect, so the runs follow one another and a test picks its frames by that number. Reading a
 * client's frames first waits until it has gone, which is what lets a test claim that nothing more
 * was sent.
 */
#include "SimCard.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// vm201-sim asks for admin / secret; relay 2 is named Gate.
class SignIn : public ::testing::Test {
protected:
    QString ErrorText() { return QString::fromUtf8(Ctl.StandardError()); }

    // Returns the path of a file holding the contents. The name is the same for each call, so a
    // later call in one test overwrites the earlier password. The file is closed when the function
    // returns, so the contents are written out before vm201ctl opens it.
    QString PasswordFile(const QByteArray& contents) {
        const QString name = Folder.filePath(QStringLiteral("password"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        // As the README asks; a file others can read gets a warning on standard error.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return name;
    }

    // Members are destroyed in reverse order: Ctl first, then the card, then the folder with the
    // password file.
    QTemporaryDir Folder;
    SimCard Card{{"--user", "admin", "--password-file", "-", "--name", "2=Gate"}, "secret\n"};
    CtlProcess Ctl;
};

TEST_F(SignIn, SignsInBeforeSendingTheCommand) {
    // Relay 2 on beforehand, by a first client.
    CtlProcess first;
    ASSERT_EQ(first.Run(Card.At({"--user", "admin", "--password-file", "-", "on", "2"}), "secret"),
              0)
        << first.StandardError().toStdString();
    // Only the wait matters here: the card has seen client 1 leave before the next run connects as
    // client 2.
    Card.ReceivedFrames(1);
    ASSERT_EQ(Ctl.Run(Card.At(
                  {"--user", "admin", "--password-file", PasswordFile("secret\n"), "toggle", "1"})),
              0)
        << ErrorText().toStdString();
    // The order is the point: both credential frames, then the toggle, then the request whose
    // answer is printed. Relay 2, switched on by the other client, shows that the output is the
    // card's state and not just the command's effect.
    EXPECT_EQ(Card.ReceivedFrames(2),
              (QStringList{CredentialFrame('U', "admin"), LoggedPasswordFrame(),
                           Hex(FakeCard::Frame('T', {0x01})), StatusRequest()}));
    EXPECT_TRUE(Ctl.StandardOutput().startsWith("relay 1  on   -      Relay 1\n"
                                                "relay 2  on   -      Gate\n"
                                                "relay 3  off  -      Relay 3\n"))
        << Ctl.StandardOutput().toStdString();
}

TEST_F(SignIn, ReadsThePasswordFromStandardInput) {
    // The whole line ending has to be stripped: with the "\r" left on, the password would not
    // match and the card would refuse it.
    Ctl.Start(Card.At({"--user", "admin", "--password-file", "-", "status"}), "secret\r\n");
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0) << ErrorText().toStdString();
    // The log masks the password: the card letting the client in shows it was "secret".
    EXPECT_EQ(Card.ReceivedFrames(),
              (QStringList{CredentialFrame('U', "admin"), LoggedPasswordFrame(), StatusRequest()}));
}

TEST_F(SignIn, ARejectedPasswordExitsWithFourAndSendsNoCommand) {
    EXPECT_EQ(
        Ctl.Run(Card.At({"--user", "admin", "--password-file", PasswordFile("guess"), "on", "1"})),
        4);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: 127.0.0.1:%1: Authentication failed\n")
                  .arg(Card.Port())
                  .toStdString());
    // The list ends at the password frame, and the client has gone by then, so "on 1" was never
    // sent.
    EXPECT_EQ(Card.ReceivedFrames(),
              (QStringList{CredentialFrame('U', "admin"), LoggedPasswordFrame()}));
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

TEST_F(SignIn, MissingCredentialsExitWithFourAndSendNothing) {
    struct Case {
        QStringList Arguments;
        const char* Message;
    };
    // PASSWORD is a placeholder, since the path is known only at run time.
    const Case cases[] = {
        {{"on", "1"}, "no user name and password were given"},
        {{"--user", "admin", "on", "1"}, "no password was given (--password-file)"},
        {{"--password-file", "PASSWORD", "on", "1"}, "no user name was given (--user)"},
    };
    for (const Case& missing : cases) {
        SCOPED_TRACE(missing.Message);
        CtlProcess ctl;
        QStringList arguments = missing.Arguments;
        // The match is case-sensitive, so the option --password-file itself stays as it is.
        arguments.replaceInStrings(QStringLiteral("PASSWORD"), PasswordFile("secret"));
        EXPECT_EQ(ctl.Run(Card.At(arguments)), 4);
        EXPECT_NE(ctl.StandardError().indexOf(missing.Message), -1)
            << ctl.StandardError().toStdString();
    }
    // Whether or not they connected, none sent a frame; the fence behind all of them is a last
    // client that signs in.
    CtlProcess fence;
    ASSERT_EQ(fence.Run(Card.At({"--user", "admin", "--password-file", "-", "status"}), "secret"),
              0);
    // The fence is the newest client, so its number is the count. Had none of the three cases
    // connected, it would be 1 and the loop below would check nothing; had all of them, it would
    // be 4 and clients 1 to 3 are checked.
    const int last = Card.Clients();
    EXPECT_FALSE(Card.ReceivedFrames(last).isEmpty());
    for (int client = 1; client < last; ++client) {
        SCOPED_TRACE(client);
        EXPECT_TRUE(Card.ReceivedFrames(client).isEmpty());
    }
}

TEST_F(SignIn, AnUnreadablePasswordFileIsAUsageError) {
    // Status 2 sets this apart from the 4 of a failed sign-in. The file "missing" is never created
    // in the folder.
    EXPECT_EQ(Ctl.Run(Card.At({"--user", "admin", "--password-file",
                               Folder.filePath(QStringLiteral("missing")), "status"})),
              2);
    EXPECT_TRUE(ErrorText().startsWith(QStringLiteral("vm201ctl: cannot read the password file '")))
        << ErrorText().toStdString();
    // Fenced by a client that connects after it: it is the first the card saw.
    CtlProcess fence;
    ASSERT_EQ(fence.Run(Card.At({"--user", "admin", "--password-file", "-", "status"}), "secret"),
              0);
    EXPECT_FALSE(Card.ReceivedFrames(1).isEmpty());
    // "[2] " marks the second client's lines in the log. Had the failing run connected, the fence
    // would have been client 2.
    EXPECT_FALSE(Card.Process().StandardError().contains("[2] "));
}

} // namespace
