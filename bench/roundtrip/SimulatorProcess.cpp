/*
 * Starts a child program, takes the port number from its first output line, and ends the child on
 * destruction, by force if it lingers for three seconds.
 */
#include "SimulatorProcess.h"

#include <stdexcept>

SimulatorProcess::SimulatorProcess(const QString& program) {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    if (!FProcess.waitForStarted(5000))
        throw std::runtime_error("cannot start " + program.toStdString());
    // Waits for a whole line, so a port is not read half-written; the five seconds apply to each
    // wait.
    while (!FProcess.canReadLine())
        if (!FProcess.waitForReadyRead(5000))
            throw std::runtime_error(program.toStdString() + " printed no port");
    bool isNumber = false;
    const uint port = FProcess.readLine().trimmed().toUInt(&isNumber);
    if (!isNumber || port == 0 || port > 65535)
        throw std::runtime_error(program.toStdString() + " printed no port");
    FPort = static_cast<quint16>(port);
}

SimulatorProcess::~SimulatorProcess() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(3000)) {
        FProcess.kill();
        FProcess.waitForFinished(3000);
    }
}
