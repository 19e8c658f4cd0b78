// The password files and the hosts of vm201-mqtt as a user meets them: through the program.
#include "BridgeFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>

namespace {

// Creates the file, or replaces its contents if it is there, and returns its full path. The
// permissions are set after the writing, so the umask has no say in the final mode. The checks are
// EXPECT because ASSERT returns without a value, which a function returning a QString cannot do.
QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& contents,
                  QFile::Permissions permissions) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    EXPECT_TRUE(file.setPermissions(permissions));
    return file.fileName();
}

// A FIFO nobody writes ends the program with a message after a few seconds, before anything
// connects, instead of holding it silently for ever.
TEST(BridgePasswordFileTest, AFifoNobodyWritesEndsTheBridgeWithAMessage) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath("fifo");
    // Opening a FIFO for reading normally blocks until another process opens it for writing, and
    // none does here.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    BridgeProcess bridge(
        {"--card", "a=h", "--card-user", "a=u", "--card-password-file", "a=" + fifo});
    // Well above the 5 seconds the message names, so a slow machine passes while a program that
    // waits for ever still fails.
    ASSERT_TRUE(bridge.WaitForExit(20000)) << "still waiting for the password";
    EXPECT_EQ(bridge.Process().exitCode(), 2);
    // The whole log is compared, so one more line, such as an attempt to connect, fails the test.
    EXPECT_EQ(QString::fromUtf8(bridge.Log()).toStdString(),
              QStringLiteral("vm201-mqtt: no password came from '%1' within 5 seconds\n")
                  .arg(fifo)
                  .toStdString());
}

using BridgeWithCardTest = BridgeFixture;

TEST_F(BridgeWithCardTest, WarnsOfAPasswordFileOthersCanReadAndSignsInWithItAllTheSame) {
    QTemporaryDir folder;
    // The sim reads the same password from a file only its owner can read; the bridge gets the
    // other one.
    const QString simPassword =
        WriteFile(folder, "sim.password", "secret\n", QFile::ReadOwner | QFile::WriteOwner);
    // Read and write for the owner make 6, read for the group and for others 4 each: the mode 0644
    // quoted in the warning.
    const QString readable =
        WriteFile(folder, "garden.password", "secret\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim, {"--user", "bob", "--password-file", simPassword});
    StartBridge(CardArgument("garden", port) + QStringList{"--card-user", "garden=bob",
                                                           "--card-password-file",
                                                           "garden=" + readable});
    auto probe = NewProbe();
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"))
        << FBridge->Log().toStdString();
    // The log is read once, without waiting, so this comes after the wait for the card to be
    // online.
    EXPECT_TRUE(FBridge->Log().contains(
        QStringLiteral("vm201-mqtt: warning: the password file '%1' can be read by other users "
                       "(mode 0644); make it readable only by you: chmod 600 FILE\n")
            .arg(readable)
            .toUtf8()))
        << FBridge->Log().toStdString();
}

// "host = [::1]" in the configuration file: the card is reached, and shown in brackets once.
TEST_F(BridgeWithCardTest, AnIpv6HostInTheConfigurationFileIsShownInBracketsOnce) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim, {"--listen", "::1"});
    QTemporaryDir folder;
    const QString config =
        WriteFile(folder, "vm201-mqtt.conf",
                  QStringLiteral("[card garden]\nhost = [::1]\nport = %1\n").arg(port).toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner);
    StartBridge({"--config", config});
    // Brackets kept from the file and then added again would give [[::1]] and not match. The
    // newline after the port keeps a longer number from matching.
    EXPECT_TRUE(FBridge->WaitForLog(
        QStringLiteral("card garden: connecting to [::1]:%1\n").arg(port).toUtf8()))
        << FBridge->Log().toStdString();
    auto probe = NewProbe();
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"))
        << FBridge->Log().toStdString();
}

// At a reload the cards and the broker link are running: a FIFO as a password file is refused
// at once rather than waited for, and everything running carries on.
TEST_F(BridgeWithCardTest, AFifoAsAPasswordFileAtAReloadIsRefusedWithoutHoldingAnythingUp) {
    std::unique_ptr<SimProcess> sim;
    const quint16 port = StartSim(sim);
    QTemporaryDir folder;
    const QString fifo = folder.filePath("cellar.password");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The broker is in the file too, because the bridge below gets --config as its only argument.
    // Both versions of the file start with this text, so the cellar card is all that the reload
    // changes.
    const QByteArray garden = QStringLiteral("[broker]\nhost = 127.0.0.1\nport = %1\n"
                                             "[card garden]\nhost = 127.0.0.1\nport = %2\n")
                                  .arg(FBroker.Port())
                                  .arg(port)
                                  .toUtf8();
    const QString config =
        WriteFile(folder, "vm201-mqtt.conf", garden, QFile::ReadOwner | QFile::WriteOwner);
    FBridge = std::make_unique<BridgeProcess>(QStringList{"--config", config});
    auto probe = NewProbe();
    ASSERT_TRUE(probe->WaitForLatest("relvane/garden/availability", "online"));

    // The password file is given by its bare name, yet the refusal below must show the FIFO's full
    // path: the name counts from the configuration file's folder.
    WriteFile(folder, "vm201-mqtt.conf",
              garden + "[card cellar]\nhost = 127.0.0.1\nport = 1\nuser = admin\n"
                       "password-file = cellar.password\n",
              QFile::ReadOwner | QFile::WriteOwner);
    FBridge->Signal(SIGHUP);
    // The signal is handled in the bridge's own time, so this line is waited for before the log is
    // searched for the reason.
    ASSERT_TRUE(FBridge->WaitForLog("the running configuration stays"))
        << FBridge->Log().toStdString();
    EXPECT_TRUE(FBridge->Log().contains(
        QStringLiteral("vm201-mqtt: reload: the password file '%1' is not a regular file")
            .arg(fifo)
            .toUtf8()))
        << FBridge->Log().toStdString();
    // That is the message of the wait at the program's start; here it would mean that the reload
    // had waited for the FIFO as well.
    EXPECT_FALSE(FBridge->Log().contains("no password came"));
    // The card and the broker link went on.
    probe->Publish("relvane/garden/relay/5/set", "ON");
    // The command passes through the broker and the bridge to the card and its answer comes back
    // the same way, so one exchange tests both links.
    EXPECT_TRUE(probe->WaitForLatest("relvane/garden/relay/5", "ON"));
    // The new file is turned down as a whole, so the cellar card must not have shown up on the
    // broker even as offline.
    EXPECT_FALSE(probe->Latest().contains("relvane/cellar/availability"));
}

} // namespace
