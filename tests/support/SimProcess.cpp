#include "SimProcess.h"

#include "FakeCard.h"

#include <csignal>

SimProcess::SimProcess(const QStringList& arguments, const QByteArray& standardInput) {
    FProcess.start(Program(), QStringList({"--port", "0"}) + arguments);
    if (!standardInput.isEmpty())
        FProcess.write(standardInput);
}

SimProcess::~SimProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

QString SimProcess::Program() {
    return QStringLiteral(VM201_SIM_PATH);
}

quint16 SimProcess::WaitForPort(int timeoutMs) {
    if (!WaitUntil(
            [this] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; },
            timeoutMs))
        return 0;
    const QByteArray line = FProcess.readLine();
    bool ok = false;
    const uint port = line.trimmed().toUInt(&ok);
    // Alone on its line: nothing but the digits and the line end.
    if (!ok || line != QByteArray::number(port) + "\n" || port == 0 || port > 65535)
        return 0;
    return static_cast<quint16>(port);
}

void SimProcess::WriteToStandardInput(const QByteArray& bytes) {
    FProcess.write(bytes);
}

void SimProcess::Signal(int signalNumber) {
    if (FProcess.processId() > 0)
        ::kill(static_cast<pid_t>(FProcess.processId()), signalNumber);
}

bool SimProcess::WaitForExit(int timeoutMs) {
    return WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs);
}
