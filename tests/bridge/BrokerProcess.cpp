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

BrokerProcess::BrokerProcess(const QByteArray& extraConfiguration) : FChild(Program()) {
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
}

bool BrokerProcess::Start() {
    FLogStart = FChild.StandardError().size();
    FChild.Start({"-c", FFolder.filePath("mosquitto.conf")});
    // "running" comes once every listener is open.
    return WaitUntil([this] { return Log().contains(" running") || !FChild.Running(); }, 10000) &&
           FChild.Running();
}

void BrokerProcess::Stop() {
    if (!FChild.Running())
        return;
    FChild.Process().terminate();
    FChild.WaitForExit(10000);
}
