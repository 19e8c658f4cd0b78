#include "CardFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class SignIn : public CardFixture {
protected:
    void SetUp() override {
        Responder.RequiredSignIn = CardResponder::SignIn{"admin", "secret"};
        Responder.RelaysOn = 0x02;
        Responder.Greeting = FakeCard::NameFrame(2, "Gate") + Responder.StatusFrame();
    }

    QString PasswordFile(const QByteArray& contents) {
        const QString name = Folder.filePath(QStringLiteral("password"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        // As the README asks; a file others can read gets a warning on standard error.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return name;
    }

    QTemporaryDir Folder;
};

TEST_F(SignIn, SignsInBeforeSendingTheCommand) {
    ASSERT_EQ(Ctl.Run(AtCard(
                  {"--user", "admin", "--password-file", PasswordFile("secret\n"), "toggle", "1"})),
              0)
        << ErrorText().toStdString();
    EXPECT_EQ(ReceivedFrames(),
              (QStringList{CredentialFrame('U', "admin"), CredentialFrame('W', "secret"),
                           Hex(FakeCard::Frame('T', {0x01})), StatusRequest()}));
    EXPECT_TRUE(Ctl.StandardOutput().startsWith("relay 1  on   -      Relay 1\n"
                                                "relay 2  on   -      Gate\n"
                                                "relay 3  off  -      Relay 3\n"))
        << Ctl.StandardOutput().toStdString();
}

TEST_F(SignIn, ReadsThePasswordFromStandardInput) {
    Ctl.Start(AtCard({"--user", "admin", "--password-file", "-", "status"}), "secret\r\n");
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0) << ErrorText().toStdString();
    EXPECT_EQ(ReceivedFrames(), (QStringList{CredentialFrame('U', "admin"),
                                             CredentialFrame('W', "secret"), StatusRequest()}));
}

TEST_F(SignIn, ARejectedPasswordExitsWithFourAndSendsNoCommand) {
    EXPECT_EQ(
        Ctl.Run(AtCard({"--user", "admin", "--password-file", PasswordFile("guess"), "on", "1"})),
        4);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: 127.0.0.1:%1: Authentication failed\n")
                  .arg(Card.Port())
                  .toStdString());
    EXPECT_EQ(ReceivedFrames(),
              (QStringList{CredentialFrame('U', "admin"), CredentialFrame('W', "guess")}));
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

TEST_F(SignIn, MissingCredentialsExitWithFourAndSendNothing) {
    struct Case {
        QStringList Arguments;
        const char* Message;
    };
    const Case cases[] = {
        {{"on", "1"}, "no user name and password were given"},
        {{"--user", "admin", "on", "1"}, "no password was given (--password-file)"},
        {{"--password-file", "PASSWORD", "on", "1"}, "no user name was given (--user)"},
    };
    for (const Case& missing : cases) {
        SCOPED_TRACE(missing.Message);
        FakeCard card;
        CardResponder responder(card);
        responder.RequiredSignIn = CardResponder::SignIn{"admin", "secret"};
        CtlProcess ctl;
        QStringList arguments = missing.Arguments;
        arguments.replaceInStrings(QStringLiteral("PASSWORD"), PasswordFile("secret"));
        EXPECT_EQ(ctl.Run(AtCard(card, arguments)), 4);
        EXPECT_NE(ctl.StandardError().indexOf(missing.Message), -1)
            << ctl.StandardError().toStdString();
        EXPECT_TRUE(card.Received().isEmpty());
    }
}

TEST_F(SignIn, AnUnreadablePasswordFileIsAUsageError) {
    EXPECT_EQ(Ctl.Run(AtCard({"--user", "admin", "--password-file",
                              Folder.filePath(QStringLiteral("missing")), "status"})),
              2);
    EXPECT_TRUE(ErrorText().startsWith(QStringLiteral("vm201ctl: cannot read the password file '")))
        << ErrorText().toStdString();
    EXPECT_FALSE(Card.HasClient());
}

} // namespace
