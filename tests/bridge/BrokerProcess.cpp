#include "BrokerProcess.h"

#include "FakeCard.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

BrokerProcess::BrokerProcess(const QByteArray& extraConfiguration, Persistence persistence)
    : FChild(Program()) {
    FPort = FPortHolder.Port();
    QFile file(FFolder.filePath("mosquitto.conf"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray("per_listener_settings false\n") +
                   (persistence == Persistence::Saved
                        // Saved at a clean stop only (and after an hour): a crash brings back
                        // what was there at the last stop. Run by root, the broker would
                        // otherwise become the user mosquitto, who cannot write in the folder.
                        ? "persistence true\nautosave_interval 3600\nuser root\n"
                          "persistence_location " +
                              FFolder.path().toUtf8() + "/\n"
                        : QByteArray("persistence false\n")) +
                   "log_dest stderr\n"
                   "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                   "listener " +
                   QByteArray::number(FPort) + " 127.0.0.1\n" +
                   (extraConfiguration.contains("allow_anonymous") ? QByteArray()
                                                                   : "allow_anonymous true\n") +
                   extraConfiguration + "\n");
    }
}

bool BrokerProcess::Start() {
    FLogStart = FChild.StandardError().size();
    return FPortHolder.LetListen([this] {
        FChild.Start({"-c", FFolder.filePath("mosquitto.conf")});
        // "running" comes once every listener is open.
        return WaitUntil([this] { return Log().contains(" running") || !FChild.Running(); },
                         10000) &&
               FChild.Running();
    });
}

bool BrokerProcess::Save() {
    // Written to a new file that then takes the old one's place.
    const QString database = FFolder.filePath("mosquitto.db");
    const QDateTime before = QFileInfo(database).lastModified();
    FChild.Signal(SIGUSR1);
    return WaitUntil(
        [&] {
            const QFileInfo saved(database);
            return saved.exists() && saved.lastModified() != before &&
                   !QFileInfo::exists(database + ".new");
        },
        10000);
}

void BrokerProcess::Kill() {
    if (!FChild.Running())
        return;
    FChild.Process().kill();
    FChild.WaitForExit(10000);
}

void BrokerProcess::Stop() {
    // Mosquitto 2.0 logs " running" and only then marks itself running, forgetting a SIGTERM
    // that came in between: one sent at once after Start may be lost, so it is sent again
    // until the broker ends.
    QElapsedTimer waited;
    waited.start();
    while (FChild.Running() && waited.elapsed() < 10000) {
        FChild.Process().terminate();
        FChild.WaitForExit(100);
    }
}
