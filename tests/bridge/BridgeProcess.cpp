#include "BridgeProcess.h"

#include "FakeCard.h"

#include <csignal>

BridgeProcess::BridgeProcess(const QStringList& arguments) {
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(Program(), arguments);
}

BridgeProcess::~BridgeProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

QString BridgeProcess::Program() {
    return QStringLiteral(VM201_MQTT_PATH);
}

bool BridgeProcess::WaitForLog(const QByteArray& text, int timeoutMs) {
    return WaitUntil([&] { return Log().contains(text); }, timeoutMs);
}

void BridgeProcess::Signal(int signalNumber) {
    if (FProcess.processId() > 0)
        ::kill(static_cast<pid_t>(FProcess.processId()), signalNumber);
}

bool BridgeProcess::WaitForExit(int timeoutMs) {
    return WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs);
}
