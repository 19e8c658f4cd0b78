/*
 * Prepares the bridge's child process and starts it last, since STATE_DIRECTORY must be in the
 * environment before the start; a log wait searches the whole log, so text logged earlier also
 * counts.
 */
#include "BridgeProcess.h"

#include "FakeCard.h"

BridgeProcess::BridgeProcess(const QStringList& arguments, const QString& stateFolder)
    : FChild(Program()) {
    FChild.SetEnvironment(QStringLiteral("STATE_DIRECTORY"),
                          stateFolder.isEmpty() ? FChild.Home() + QStringLiteral("/state")
                                                : stateFolder);
    FChild.Start(arguments);
}

QString BridgeProcess::Program() {
    return QStringLiteral(VM201_MQTT_PATH);
}

bool BridgeProcess::WaitForLog(const QByteArray& text, int timeoutMs) {
    return WaitUntil([&] { return Log().contains(text); }, timeoutMs);
}
