#include "BrokerProcess.h"

#include "FakeCard.h"

#include <QFile>
#include <QTcpServer>

quint16 FreeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

BrokerProcess::BrokerProcess(const QByteArray& extraConfiguration) {
    FPort = FreeLoopbackPort();
    QFile file(FFolder.filePath("mosquitto.conf"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("per_listener_settings false\n"
                   "persistence false\n"
                   "log_dest stderr\n"
                   "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                   "listener " +
                   QByteArray::number(FPort) + " 127.0.0.1\n" +
                   (extraConfiguration.contains("allow_anonymous") ? QByteArray()
                                                                   : "allow_anonymous true\n") +
                   extraConfiguration + "\n");
    }
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
}

BrokerProcess::~BrokerProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool BrokerProcess::Start() {
    FLog.clear();
    FProcess.start(Program(), {"-c", FFolder.filePath("mosquitto.conf")});
    // "running" comes once every listener is open.
    return WaitUntil(
               [this] {
                   return Log().contains(" running") || FProcess.state() == QProcess::NotRunning;
               },
               10000) &&
           FProcess.state() == QProcess::Running;
}

void BrokerProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, 10000);
}
