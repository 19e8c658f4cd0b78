// What vm201-mqtt tells systemd, read from a datagram socket of the test's own that the program
// gets as NOTIFY_SOCKET, as systemd hands it to a unit of Type=notify.
#include "BridgeFixture.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A bound AF_UNIX datagram socket that keeps every message it receives, in order.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : FPath(path) {
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        if (FSocket < 0 || bytes.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::copy(bytes.begin(), bytes.end(), address.sun_path);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }
    ~NotifySocket() {
        FNotifier.reset();
        if (FSocket >= 0)
            ::close(FSocket);
    }

    bool Bound() const { return FNotifier != nullptr; }
    QString Path() const { return FPath; }
    // Everything received so far, the socket's queue included.
    QStringList Messages() {
        Drain();
        return FMessages;
    }
    bool WaitForMessages(int count) {
        return WaitUntil([&] { return FMessages.size() >= count; }, 10000);
    }

private:
    void Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t length = ::recv(FSocket, buffer, sizeof buffer, 0);
            if (length < 0)
                return;
            FMessages.append(QString::fromUtf8(buffer, length));
        }
    }

    QString FPath;
    int FSocket = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QStringList FMessages;
};

class BridgeNotifyTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        ASSERT_TRUE(FSocket.Bound()) << FSocket.Path().toStdString();
        WriteConfig("[card garden]\nhost = 127.0.0.1\nport = 9\n");
    }

    void WriteConfig(const QByteArray& contents) {
        QFile file(FConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    void StartService() {
        FService.SetEnvironment(QStringLiteral("NOTIFY_SOCKET"), FSocket.Path());
        FService.Start(BrokerArguments() + QStringList{"--config", FConfig});
    }

    QTemporaryDir FFolder;
    QString FConfig = FFolder.filePath("vm201-mqtt.conf");
    NotifySocket FSocket{FFolder.filePath("notify")};
    ChildProcess FService{BridgeProcess::Program()};
};

// Ready once running; reloading and ready again around each SIGHUP, whether the new file has a
// mistake (the running configuration stays) or not; stopping when SIGTERM ends it.
TEST_F(BridgeNotifyTest, ReadyReloadingReadyAndStoppingInOrder) {
    StartService();
    ASSERT_TRUE(FSocket.WaitForMessages(1)) << FService.StandardError().toStdString();
    EXPECT_EQ(FSocket.Messages(), QStringList{"READY=1"});

    WriteConfig("[card garden]\nhost = 127.0.0.1\nport = 9\ncolour = red\n");
    FService.Signal(SIGHUP);
    ASSERT_TRUE(FSocket.WaitForMessages(3)) << FService.StandardError().toStdString();
    EXPECT_TRUE(FService.StandardError().contains(
        "vm201-mqtt.conf:4: unknown key 'colour' in [card garden]"))
        << FService.StandardError().toStdString();
    EXPECT_TRUE(FService.StandardError().contains("the running configuration stays"));

    WriteConfig("[card garden]\nhost = 127.0.0.1\nport = 10\n");
    FService.Signal(SIGHUP);
    ASSERT_TRUE(FSocket.WaitForMessages(5)) << FService.StandardError().toStdString();

    FService.Signal(SIGTERM);
    ASSERT_TRUE(FService.WaitForExit());
    EXPECT_EQ(FService.ExitStatus(), 0) << FService.StandardError().toStdString();
    // The process has ended: whatever it sent is in the socket's queue.
    EXPECT_EQ(FSocket.Messages(), (QStringList{"READY=1", "RELOADING=1", "READY=1", "RELOADING=1",
                                               "READY=1", "STOPPING=1"}));
}

// A mistake in the file ends the program before it says it is ready: systemd's start fails.
TEST_F(BridgeNotifyTest, NeverReadyWithAMistakeInTheFile) {
    WriteConfig("[card garden]\nhost = 127.0.0.1\nport = 9\ncolour = red\n");
    StartService();
    ASSERT_TRUE(FService.WaitForExit());
    EXPECT_EQ(FService.ExitStatus(), 2);
    // The one line systemd's journal then shows, with the file and the line.
    const QByteArray log = FService.StandardError();
    EXPECT_TRUE(log.startsWith(
        QStringLiteral("vm201-mqtt: %1:4: unknown key 'colour'").arg(FConfig).toUtf8()))
        << log.toStdString();
    EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
    EXPECT_EQ(FSocket.Messages(), QStringList());
}

} // namespace
