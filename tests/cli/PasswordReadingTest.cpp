// How vm201ctl gets its password: files of every mode, FIFOs, standard input and a terminal.
#include "SimCard.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// vm201ctl with a pseudo-terminal as its standard input, output and error, as when a person
// runs it. The test types into the terminal and reads what it shows.
class TerminalCtl {
public:
    explicit TerminalCtl(const QStringList& arguments) {
        std::vector<std::string> argumentTexts{VM201CTL_PATH};
        for (const QString& argument : arguments)
            argumentTexts.push_back(argument.toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), FHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(".config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(".local/share"));
        std::vector<std::string> environmentTexts;
        for (const QString& entry : environment.toStringList())
            environmentTexts.push_back(entry.toStdString());
        // Everything exec needs is ready before the fork: the child only calls execve.
        std::vector<char*> argv = Pointers(argumentTexts);
        std::vector<char*> envp = Pointers(environmentTexts);
        FChild = ::forkpty(&FTerminal, nullptr, nullptr, nullptr);
        if (FChild == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (FTerminal >= 0)
            ::fcntl(FTerminal, F_SETFL, ::fcntl(FTerminal, F_GETFL) | O_NONBLOCK);
    }
    ~TerminalCtl() {
        if (FChild > 0 && !FExited) {
            ::kill(FChild, SIGKILL);
            ::waitpid(FChild, nullptr, 0);
        }
        if (FTerminal >= 0)
            ::close(FTerminal);
    }
    TerminalCtl(const TerminalCtl&) = delete;
    TerminalCtl& operator=(const TerminalCtl&) = delete;

    bool Started() const { return FChild > 0 && FTerminal >= 0; }

    void Type(const QByteArray& keys) {
        ASSERT_EQ(::write(FTerminal, keys.constData(), static_cast<size_t>(keys.size())),
                  keys.size());
    }

    // Everything the terminal has shown so far.
    const QByteArray& Shown() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(FTerminal, buffer, sizeof buffer)) > 0)
            FShown.append(buffer, got);
        return FShown;
    }
    bool WaitForShown(const QByteArray& text) {
        return WaitUntil([&] { return Shown().contains(text); }, 10000);
    }

    bool EchoOn() const {
        termios settings{};
        return ::tcgetattr(FTerminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    bool WaitForExit() {
        return WaitUntil(
            [&] {
                Shown();
                if (!FExited && ::waitpid(FChild, &FStatus, WNOHANG) == FChild)
                    FExited = true;
                return FExited;
            },
            20000);
    }
    int ExitStatus() const { return FExited && WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1; }
    int TerminatingSignal() const {
        return FExited && WIFSIGNALED(FStatus) ? WTERMSIG(FStatus) : 0;
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    QTemporaryDir FHome;
    int FTerminal = -1;
    pid_t FChild = -1;
    bool FExited = false;
    int FStatus = 0;
    QByteArray FShown;
};

// vm201-sim asks for admin / secret.
class PasswordReading : public ::testing::Test {
protected:
    void SetUp() override { Fifo = Folder.filePath(QStringLiteral("fifo")); }

    QString ErrorText() { return QString::fromUtf8(Ctl.StandardError()); }

    // A client that signs in behind the others: how many the card has seen with it.
    int Fence() {
        return Card.Fence({"--user", "admin", "--password-file", "-", "status"}, "secret");
    }

    QString File(const QByteArray& contents, QFile::Permissions permissions) {
        const QString name = Folder.filePath(QStringLiteral("password"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.setPermissions(permissions);
        return name;
    }

    // The FIFO's writing end, once vm201ctl holds its reading end: only then does opening it
    // without blocking succeed.
    int OpenWriter() const {
        int writer = -1;
        WaitUntil([&] {
            if (writer < 0)
                writer = ::open(Fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        });
        return writer;
    }

    // The password frame masked in the card's log: the card letting the client in shows that
    // it was "secret".
    QStringList SignedInStatus() const {
        return {CredentialFrame('U', "admin"), LoggedPasswordFrame(), StatusRequest()};
    }

    QTemporaryDir Folder;
    QString Fifo;
    SimCard Card{{"--user", "admin", "--password-file", "-"}, "secret\n"};
    CtlProcess Ctl;
};

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

TEST_F(PasswordReading, WarnsWhenOthersCanReadTheFileAndGoesOn) {
    const struct {
        const char* Name;
        QFile::Permissions Permissions;
        bool Warned;
    } cases[] = {
        {"0600", OwnerOnly, false},
        {"0400", QFile::ReadOwner, false},
        {"0620", OwnerOnly | QFile::WriteGroup, false},
        {"0640", OwnerOnly | QFile::ReadGroup, true},
        {"0604", OwnerOnly | QFile::ReadOther, true},
        {"0644", OwnerOnly | QFile::ReadGroup | QFile::ReadOther, true},
    };
    int client = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        CtlProcess ctl;
        const QString file = File("secret\n", test.Permissions);
        EXPECT_EQ(ctl.Run(Card.At({"--user", "admin", "--password-file", file, "status"})), 0);
        const QString expected =
            test.Warned ? QStringLiteral("vm201ctl: warning: the password file '%1' can be read by "
                                         "other users (mode %2); make it readable only by you: "
                                         "chmod 600 FILE\n")
                              .arg(file, QLatin1String(test.Name))
                        : QString();
        EXPECT_EQ(QString::fromUtf8(ctl.StandardError()), expected);
        EXPECT_EQ(Card.ReceivedFrames(++client), SignedInStatus());
    }
}

// An empty password is a mistake in the file, told as such, before any connection.
TEST_F(PasswordReading, AnEmptyPasswordIsReportedAsSuch) {
    const struct {
        const char* Name;
        QByteArray Contents;
        bool FromStandardInput;
        const char* Message;
    } cases[] = {
        {"empty file", "", false, "the password file '%1' is empty"},
        {"line end only", "\n", false, "the password file '%1' is empty"},
        {"empty standard input", "", true, "the password from standard input is empty"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        CtlProcess ctl;
        const QString file = File(test.Contents, OwnerOnly);
        if (test.FromStandardInput)
            ctl.Start(Card.At({"--user", "admin", "--password-file", "-", "status"}),
                      test.Contents);
        else
            ctl.Start(Card.At({"--user", "admin", "--password-file", file, "status"}));
        ASSERT_TRUE(ctl.WaitForExit());
        EXPECT_EQ(ctl.ExitStatus(), 2);
        EXPECT_EQ(QString::fromUtf8(ctl.StandardError()),
                  QStringLiteral("vm201ctl: ") + QString::fromUtf8(test.Message).arg(file) +
                      QLatin1Char('\n'));
    }
    EXPECT_EQ(Fence(), 1) << "a client connected before the fence";
}

TEST_F(PasswordReading, AFifoIsReadWhenItsWriterComes) {
    ASSERT_EQ(::mkfifo(Fifo.toLocal8Bit().constData(), 0600), 0);
    Ctl.Start(Card.At({"--user", "admin", "--password-file", Fifo, "status"}));
    const int writer = OpenWriter();
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "secret\n", 7), 7);
    ::close(writer);
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0) << ErrorText().toStdString();
    EXPECT_EQ(Card.ReceivedFrames(), SignedInStatus());
}

// Reading the password counts against --timeout: a FIFO that nobody writes to (or whose
// writer never finishes) ends the run as a time-out, before any connection is made. The writer
// can come only while vm201ctl holds the FIFO open: the time-out gives a slow machine time
// for that.
TEST_F(PasswordReading, AFifoThatGivesNothingTimesOut) {
    ASSERT_EQ(::mkfifo(Fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        bool WriterComes;
        QString Timeout;
        const char* Seconds;
    } cases[] = {{false, "0.5", "0.5 seconds"}, {true, "3", "3 seconds"}};
    for (const auto& test : cases) {
        const bool writerComes = test.WriterComes;
        SCOPED_TRACE(writerComes ? "a writer that stays silent" : "no writer");
        CtlProcess ctl;
        ctl.Start(Card.At(
            {"--timeout", test.Timeout, "--user", "admin", "--password-file", Fifo, "on", "1"}));
        const int writer = writerComes ? OpenWriter() : -1;
        if (writerComes) {
            ASSERT_GE(writer, 0);
        }
        ASSERT_TRUE(ctl.WaitForExit()) << "still waiting for the password";
        if (writer >= 0)
            ::close(writer);
        EXPECT_EQ(ctl.ExitStatus(), 5);
        EXPECT_EQ(QString::fromUtf8(ctl.StandardError()),
                  QStringLiteral("vm201ctl: no password came from '%1' within %2\n")
                      .arg(Fifo, QLatin1String(test.Seconds)));
    }
    EXPECT_EQ(Fence(), 1) << "a client connected before the fence";
}

// At a terminal: a prompt, the password not echoed, one line is enough (no end of input),
// and the terminal as it was afterwards.
TEST_F(PasswordReading, ATerminalIsPromptedWithEchoOff) {
    TerminalCtl ctl(Card.At({"--user", "admin", "--password-file", "-", "status"}));
    ASSERT_TRUE(ctl.Started());
    ASSERT_TRUE(ctl.WaitForShown("Password: ")) << ctl.Shown().toStdString();
    EXPECT_FALSE(ctl.EchoOn());
    ctl.Type("secret\n");
    ASSERT_TRUE(ctl.WaitForExit()) << ctl.Shown().toStdString();
    EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.Shown().toStdString();
    EXPECT_EQ(Card.ReceivedFrames(), SignedInStatus());
    EXPECT_FALSE(ctl.Shown().contains("secret")) << ctl.Shown().toStdString();
    EXPECT_TRUE(ctl.Shown().contains("relay 1  off")) << ctl.Shown().toStdString();
    EXPECT_TRUE(ctl.EchoOn());
}

TEST_F(PasswordReading, CtrlCAtThePromptGivesTheEchoBack) {
    TerminalCtl ctl(Card.At({"--user", "admin", "--password-file", "-", "status"}));
    ASSERT_TRUE(ctl.Started());
    ASSERT_TRUE(ctl.WaitForShown("Password: ")) << ctl.Shown().toStdString();
    ctl.Type("sec\x03");
    ASSERT_TRUE(ctl.WaitForExit()) << ctl.Shown().toStdString();
    EXPECT_EQ(ctl.TerminatingSignal(), SIGINT);
    EXPECT_TRUE(ctl.EchoOn());
    EXPECT_EQ(Fence(), 1) << "a client connected before the fence";
}

} // namespace
