// vm201-mqtt --check, as "systemctl reload" runs it before the reload: the configuration and
// the files it names read as a start reads them, the first mistake in one line with exit
// status 2, and nothing connected.
#include "BridgeProcess.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One row of the table below. Ports and folder exist only once a test runs, so a row carries
// placeholder words and the test body swaps in the real values, in the configuration before the
// process starts and in the expected line afterwards.
struct CheckCase {
    // Doubles as the test's name suffix, so it must be unique among the rows and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* Label;
    // The configuration file; BROKER and CARD stand for the listening test servers' ports,
    // FOLDER for the folder of the files below.
    QByteArray ConfigFile;
    // Files beside the configuration, name and contents; a password file is mode 0600.
    QList<QPair<QString, QByteArray>> Files;
    // Also picks the stream: with 0 the line must be on standard output and the log empty, with
    // anything else the other way round.
    int ExitCode;
    // The one line: standard output when the configuration has no mistake, the log otherwise.
    // FOLDER stands for the temporary folder.
    const char* Line;
};

// Empty on purpose: folder and servers are locals of the test body, so no row sees what another
// left behind.
class BridgeCheckProcessTest : public ::testing::TestWithParam<CheckCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase; without it a failing row would be printed as raw bytes.
void PrintTo(const CheckCase& test, std::ostream* stream) {
    *stream << test.Label;
}

// Works on its own copy, since replace() changes the array in place. The match is case-sensitive:
// "[broker]" and "broker.password" stay as they are, while "port = BROKER" gets the number.
QByteArray Filled(QByteArray text, const QTemporaryDir& folder, quint16 broker, quint16 card) {
    return text.replace("FOLDER", folder.path().toUtf8())
        .replace("BROKER", QByteArray::number(broker))
        .replace("CARD", QByteArray::number(card));
}

TEST_P(BridgeCheckProcessTest, ExitStatusAndLineWithNothingConnected) {
    const CheckCase& test = GetParam();
    QTemporaryDir folder;
    QTcpServer broker;
    QTcpServer card;
    // No port given means the system picks a free one, so parallel runs don't collide. Both
    // servers really listen, so that a connection attempt would succeed and leave a trace.
    ASSERT_TRUE(broker.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(card.listen(QHostAddress::LocalHost));
    // Contents are written as given, without passing through Filled: a placeholder in them would
    // stay literal.
    for (const auto& [name, contents] : test.Files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        // Set explicitly, because the mode a new file gets depends on the umask.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    const QString config = folder.filePath("vm201-mqtt.conf");
    // Null, not empty: QByteArray() leaves the file out altogether, whereas "" would create one
    // with nothing in it.
    if (!test.ConfigFile.isNull()) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Filled(test.ConfigFile, folder, broker.serverPort(), card.serverPort()));
    }

    BridgeProcess check({"--check", "--config", config});
    ASSERT_TRUE(check.WaitForExit());
    // Checked beside the exit code, which means nothing after a crash.
    EXPECT_EQ(check.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.Process().exitCode(), test.ExitCode);
    // Zeros will do for the ports, as no expected line names one.
    const QByteArray line = Filled(test.Line, folder, 0, 0);
    const QByteArray output = check.Process().readAllStandardOutput();
    if (test.ExitCode == 0) {
        EXPECT_EQ(output.toStdString(), line.toStdString());
        EXPECT_TRUE(check.Log().isEmpty()) << check.Log().toStdString();
    } else {
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        EXPECT_EQ(check.Log().toStdString(), line.toStdString());
    }
    // The process has ended: a connection it had opened would be waiting here by now.
    EXPECT_FALSE(broker.waitForNewConnection(0)) << "--check connected to the broker";
    // One listener covers the row with two cards too, since both its sections point at the same
    // port.
    EXPECT_FALSE(card.waitForNewConnection(0)) << "--check connected to a card";
}

const QByteArray GoodBroker = "[broker]\nhost = 127.0.0.1\nport = BROKER\n";
const QByteArray GoodCard = "[card garden]\nhost = 127.0.0.1\nport = CARD\n";

INSTANTIATE_TEST_SUITE_P(
    Files, BridgeCheckProcessTest,
    ::testing::Values(
        CheckCase{"Fine",
                  GoodBroker + GoodCard,
                  {},
                  0,
                  "vm201-mqtt: the configuration has no mistake: 1 card(s)\n"},
        CheckCase{"FineWithPasswordFiles",
                  GoodBroker + "user = relvane\npassword-file = FOLDER/broker.password\n" +
                      GoodCard +
                      "user = admin\npassword-file = FOLDER/garden.password\n"
                      "[card cellar]\nhost = 127.0.0.1\nport = CARD\n",
                  {{"broker.password", "one\n"}, {"garden.password", "two\n"}},
                  0,
                  "vm201-mqtt: the configuration has no mistake: 2 card(s)\n"},
        CheckCase{"NoFile",
                  QByteArray(),
                  {},
                  2,
                  "vm201-mqtt: cannot read the configuration file 'FOLDER/vm201-mqtt.conf': No "
                  "such file or directory\n"},
        CheckCase{"UnknownKey",
                  GoodBroker + "colour = red\n" + GoodCard,
                  {},
                  2,
                  "vm201-mqtt: FOLDER/vm201-mqtt.conf:4: unknown key 'colour' in [broker] (host, "
                  "port, user, password-file, cafile, prefix, discovery-prefix, discovery)\n"},
        CheckCase{"KindOnACoversRelay",
                  GoodBroker + GoodCard + "relay5 = button 1s\ncover2 = 5 pulse 1s\n",
                  {},
                  2,
                  "vm201-mqtt: FOLDER/vm201-mqtt.conf:7: relay 5 drives cover2, which Home "
                  "Assistant shows as a cover: 'relay5' gives it no kind; leave the key out\n"},
        CheckCase{"NoCard",
                  GoodBroker,
                  {},
                  2,
                  "vm201-mqtt: no card given: use --card NAME=HOST "
                  "or a [card NAME] section in the configuration "
                  "file\n"},
        CheckCase{"MissingPasswordFile",
                  GoodBroker + GoodCard + "user = admin\npassword-file = FOLDER/garden.password\n",
                  {},
                  2,
                  "vm201-mqtt: cannot read the password file 'FOLDER/garden.password': No such "
                  "file or directory\n"},
        CheckCase{"EmptyBrokerPasswordFile",
                  GoodBroker + "user = relvane\npassword-file = FOLDER/broker.password\n" +
                      GoodCard,
                  {{"broker.password", ""}},
                  2,
                  "vm201-mqtt: the password file 'FOLDER/broker.password' is empty\n"},
        CheckCase{"UnusableCaFile",
                  GoodBroker + "cafile = FOLDER/missing.pem\n" + GoodCard,
                  {},
                  2,
                  "vm201-mqtt: cannot use the CA file: Invalid function arguments provided\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& row) { return row.param.Label; });

// A FIFO's password is meant for the service: the check refuses to take it and ends at once,
// without waiting for a writer.
TEST(BridgeCheckFifoTest, LeavesAFifosPasswordForTheService) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath("garden.password");
    // Nobody opens the writing end, so a plain blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile config(folder.filePath("vm201-mqtt.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[card garden]\nhost = 127.0.0.1\nuser = admin\npassword-file = " + fifo.toUtf8() +
                 "\n");
    // Flushes the text to disk before the process reads it.
    config.close();

    BridgeProcess check({"--check", "--config", config.fileName()});
    // The short limit is the point of the test: a check stuck on the FIFO would still be running
    // when it expires.
    ASSERT_TRUE(check.WaitForExit(3000)) << "the check waits for the FIFO";
    EXPECT_EQ(check.Process().exitCode(), 2);
    // Only the beginning is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(check.Log().startsWith(
        QStringLiteral("vm201-mqtt: the password file '%1' is not a regular file")
            .arg(fifo)
            .toUtf8()))
        << check.Log().toStdString();
}

} // namespace
