/*
 * Starts the simulator as a separate program and watches it from outside: its port line, its
 * frames on real connections, its error output and its exit code. The fixture starts the program,
 * reads the port and hands out clients; tests of runs that end by themselves use RunToEnd or a
 * bare QProcess, since there is no port to wait for. Socket and standard input are two separate
 * channels with no order between them, so a test waits for the effect of one step before it takes
 * the next. Frame counts include the greeting unless a test has taken it out first.
 */
#include "SimProcess.h"
#include "HexFrames.h"
#include "SimClient.h"

#include "FakeCard.h"
#include "Version.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

class SimProcessTest : public ::testing::Test {
protected:
    // Starts the program and connects one client to it.
    void Start(const QStringList& arguments, const QByteArray& standardInput = {}) {
        FSim = std::make_unique<SimProcess>(arguments, standardInput);
        // 0 stands for a program that gave no port; its error output is then the best explanation.
        FPort = FSim->WaitForPort();
        ASSERT_NE(FPort, 0) << FSim->StandardError().toStdString();
    }
    // Waits for the connection before it returns, so the order in which a test calls this is the
    // order in which the clients are connected.
    std::unique_ptr<SimClient> Connect() {
        auto client = std::make_unique<SimClient>(FPort);
        EXPECT_TRUE(client->WaitConnected());
        return client;
    }

    // Belongs to the fixture and so outlives the clients, which are locals of the test bodies.
    std::unique_ptr<SimProcess> FSim;
    quint16 FPort = 0;
};

TEST_F(SimProcessTest, PrintsItsPortAloneAndGreetsWithTheNamesGiven) {
    Start({"--name", "3=Lamp", "--name", "8=0123456789abcdef", "--input-name", "Door"});
    auto client = Connect();
    // Ten frames make a greeting: eight relay names, the input name and the status.
    ASSERT_TRUE(client->WaitForFrames(10));
    QList<QByteArray> expected = DefaultGreeting();
    // The list starts at 0 and relays at 1, so relay 3 is at index 2; the input follows the eight
    // relays at index 8.
    expected[2] = FakeCard::NameFrame(3, "Lamp");
    expected[7] = FakeCard::NameFrame(8, "0123456789abcdef");
    expected[8] = FakeCard::NameFrame(9, "Door");
    EXPECT_EQ(client->Frames(), expected);
}

TEST_F(SimProcessTest, SignsInWithThePasswordFromStandardInputWhichThenTakesCommands) {
    // Standard input serves twice: its first line is the password, and what comes later is read as
    // console commands.
    Start({"--user", "bob", "--password-file", "-"}, "secret\n");
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(1));
    // Taking the frames empties the list, so each later wait counts from zero again.
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::Frame('A')}));

    client->SendFrame('O', QByteArray(1, '\x01')); // ignored before the sign-in
    // Only the case of the last letter is wrong. The refusal leaves the connection open, and the
    // next attempt is made on it.
    client->SignIn("bob", "secreT");
    ASSERT_TRUE(client->WaitForFrames(1));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::Frame('X')}));

    client->SignIn("bob", "secret");
    ASSERT_TRUE(client->WaitForFrames(10));
    // The greeting shows all relays off, which also proves that the switch-on command sent before
    // the sign-in had no effect.
    EXPECT_EQ(client->TakeFrames(), DefaultGreeting());

    FSim->WriteToStandardInput("input on\n");
    ASSERT_TRUE(client->WaitForFrames(1));
    EXPECT_EQ(client->TakeFrames(), QList<QByteArray>({FakeCard::StatusFrame(0, 0, 1)}));
}

TEST_F(SimProcessTest, EveryClientSeesEveryChange) {
    Start({});
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->WaitForFrames(10));
    ASSERT_TRUE(second->WaitForFrames(10));
    // Drops the greetings, so that the lists compared at the end hold nothing but the changes.
    first->TakeFrames();
    second->TakeFrames();

    second->SendFrame('T', QByteArray(1, '\x02'));
    // The toggle goes by socket and the next command by standard input. Without this wait the
    // program could take them in the other order, and the expected list would not hold.
    ASSERT_TRUE(first->WaitForFrames(1));
    FSim->WriteToStandardInput("input on\n");
    ASSERT_TRUE(first->WaitForFrames(2));
    // Both lines go in one write. The first causes an error message and no frame, so the third
    // frame must come from the second line, which also shows that reading goes on after an unknown
    // command.
    FSim->WriteToStandardInput("nonsense\n  INPUT   OFF \n");
    ASSERT_TRUE(first->WaitForFrames(3));
    ASSERT_TRUE(second->WaitForFrames(3));
    const QList<QByteArray> expected{FakeCard::StatusFrame(0x02), FakeCard::StatusFrame(0x02, 0, 1),
                                     FakeCard::StatusFrame(0x02, 0, 0)};
    EXPECT_EQ(first->Frames(), expected);
    EXPECT_EQ(second->Frames(), expected);
    EXPECT_TRUE(FSim->StandardError().contains("Unknown command 'nonsense'"));
}

TEST_F(SimProcessTest, PulseSwitchesTheRelayBackOffForEveryone) {
    Start({});
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->WaitForFrames(10));
    ASSERT_TRUE(second->WaitForFrames(10));
    first->TakeFrames();
    second->TakeFrames();

    QElapsedTimer elapsed;
    // Started before the command is sent, so the measured time covers the whole pulse and cannot
    // come out shorter than it.
    elapsed.start();
    // The data holds the relay mask, the duration and its unit: relay 1 for 1 second.
    first->SendFrame('P', FakeCard::Bytes({0x01, 1, 's'}));
    ASSERT_TRUE(first->WaitForFrames(2, 5000));
    EXPECT_GE(elapsed.elapsed(), 1000) << "off only once the second has run out";
    ASSERT_TRUE(second->WaitForFrames(2));
    const QList<QByteArray> expected{FakeCard::StatusFrame(0x01), FakeCard::StatusFrame(0x00)};
    EXPECT_EQ(first->Frames(), expected);
    EXPECT_EQ(second->Frames(), expected);
}

TEST_F(SimProcessTest, EndOfStandardInputChangesNothing) {
    Start({});
    // The program sees the end of its standard input, as it would with input from an exhausted
    // pipe or an empty file.
    FSim->Process().closeWriteChannel();
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(10));
    client->SendFrame('R');
    // The ten frames of the greeting and one answer: the program still serves its clients.
    ASSERT_TRUE(client->WaitForFrames(11));
    EXPECT_EQ(FSim->Process().state(), QProcess::Running);
    EXPECT_TRUE(FSim->StandardError().isEmpty()) << FSim->StandardError().toStdString();
}

TEST_F(SimProcessTest, WarnsOfAPasswordFileOthersCanReadAndSignsInWithItAllTheSame) {
    QTemporaryDir folder;
    QFile file(folder.filePath("password"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret\n");
    // Writes the buffered password to disk before the program opens the file.
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther));
    Start({"--user", "bob", "--password-file", file.fileName()});
    auto client = Connect();
    ASSERT_TRUE(client->WaitForFrames(1));
    client->SignIn("bob", "secret");
    // The request to sign in and the ten frames of the greeting.
    ASSERT_TRUE(client->WaitForFrames(11));
    // Compares the whole error output, so a second message would fail the test as well. Mode 0644
    // is what the permissions set above amount to: the owner reads and writes, group and others
    // read.
    EXPECT_EQ(FSim->StandardError().toStdString(),
              QStringLiteral("vm201-sim: warning: the password file '%1' can be read by other "
                             "users (mode 0644); make it readable only by you: chmod 600 FILE\n")
                  .arg(file.fileName())
                  .toStdString());
}

// Takes over Start and Connect from the fixture and adds the signal number as the parameter.
class SimSignalTest : public SimProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(SimSignalTest, SendsClosingFrameToEveryClientAndExitsWithZero) {
    Start({"--user", "bob", "--password-file", "-"}, "secret\n");
    auto signedIn = Connect();
    // This client never signs in, to show that the closing frame does not depend on it.
    auto waiting = Connect();
    ASSERT_TRUE(signedIn->WaitForFrames(1));
    ASSERT_TRUE(waiting->WaitForFrames(1));
    signedIn->SignIn("bob", "secret");
    // The greeting has to be complete before the signal is sent, or the number of frames at the
    // end would not be certain.
    ASSERT_TRUE(signedIn->WaitForFrames(11));

    FSim->Signal(GetParam());
    ASSERT_TRUE(signedIn->WaitForDisconnect());
    ASSERT_TRUE(waiting->WaitForDisconnect());
    // One sign-in request, ten greeting frames and the closing frame make 12.
    EXPECT_EQ(signedIn->Frames().size(), 12);
    EXPECT_EQ(signedIn->Frames().last(), FakeCard::Frame('C'));
    EXPECT_EQ(waiting->Frames(), QList<QByteArray>({FakeCard::Frame('A'), FakeCard::Frame('C')}));
    ASSERT_TRUE(FSim->WaitForExit());
    // A process killed by the signal would count as crashed; a normal exit shows that the program
    // handled the signal and ended by itself.
    EXPECT_EQ(FSim->Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FSim->Process().exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SimSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// The program run to its end with a plain QProcess: no port to read.
struct FinishedRun {
    // Stays at -1 when the program has to be killed or crashes, so no test that expects a real
    // exit code can pass by accident.
    int ExitCode = -1;
    QByteArray StandardOutput;
    QByteArray StandardError;
};

FinishedRun RunToEnd(const QStringList& arguments) {
    QProcess process;
    process.start(SimProcess::Program(), arguments);
    FinishedRun run;
    // Gives up after ten seconds, so a program that starts serving instead of ending cannot hold
    // up the tests. The output then stays empty as well.
    if (!WaitUntil([&process] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.StandardOutput = process.readAllStandardOutput();
    run.StandardError = process.readAllStandardError();
    return run;
}

TEST(SimCommandLineTest, VersionHelpAndUsageErrors) {
    const FinishedRun version = RunToEnd({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    // The macro is a string literal, which the compiler joins with its neighbours into one text.
    EXPECT_EQ(version.StandardOutput, QByteArray("vm201-sim " RELVANE_VERSION "\n"));

    const FinishedRun help = RunToEnd({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.StandardOutput.contains("--drop-after <n>"));

    const FinishedRun wrong = RunToEnd({"--port", "65536"});
    // A bad command line ends with 2, while a failure to listen ends with 1, so a caller can tell
    // them apart.
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_TRUE(wrong.StandardOutput.isEmpty());
    EXPECT_TRUE(wrong.StandardError.contains("vm201-sim: --port needs a whole number"));
}

TEST(SimCommandLineTest, PortInUseExitsWithOne) {
    QTcpServer holder;
    // Takes a free port and keeps it for the whole test, so the program is sure to find it in use.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const FinishedRun run = RunToEnd({"--port", QString::number(holder.serverPort())});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.StandardOutput.isEmpty()) << "no port line when nothing listens";
    EXPECT_TRUE(run.StandardError.contains("cannot listen on 127.0.0.1 port"))
        << run.StandardError.toStdString();
}

// A FIFO nobody writes, or a pipe on standard input that never brings a line, ends the
// program with a message after a few seconds instead of holding it silently for ever.
TEST(SimCommandLineTest, APasswordThatNeverComesEndsTheProgramWithAMessage) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        QString Source;
        // How the message names the source: a path in quotes, standard input in words.
        QString Shown;
    } cases[] = {{fifo, "'" + fifo + "'"}, {"-", "standard input"}};
    // Side by side: each waits the same few seconds.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto& row : cases) {
        processes.push_back(std::make_unique<QProcess>());
        // Standard input of a QProcess is a pipe that stays open. Nothing is written to it, so the
        // program sees neither a line nor an end of input.
        processes.back()->start(SimProcess::Program(),
                                {"--port", "0", "--user", "bob", "--password-file", row.Source});
    }
    for (size_t index = 0; index < processes.size(); ++index) {
        QProcess& process = *processes[index];
        SCOPED_TRACE(cases[index].Shown.toStdString());
        // The limit lies well above the 5 seconds the program allows itself, which leaves room for
        // a slow start on a busy machine.
        ASSERT_TRUE(
            WaitUntil([&process] { return process.state() == QProcess::NotRunning; }, 20000))
            << "still waiting for the password";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "no port: nothing listens";
        // An exact comparison: apart from this one line the program must stay silent.
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).toStdString(),
                  QStringLiteral("vm201-sim: no password came from %1 within 5 seconds\n")
                      .arg(cases[index].Shown)
                      .toStdString());
    }
}

} // namespace
