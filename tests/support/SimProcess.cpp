#include "SimProcess.h"

#include "FakeCard.h"

SimProcess::SimProcess(const QStringList& arguments, const QByteArray& standardInput)
    : FChild(Program()) {
    FChild.Start(QStringList({"--port", "0"}) + arguments, standardInput,
                 ChildProcess::Input::KeepOpen);
}

QString SimProcess::Program() {
    return QStringLiteral(VM201_SIM_PATH);
}

quint16 SimProcess::WaitForPort(int timeoutMs) {
    const auto lineOrEnd = [this] {
        return FChild.StandardOutput().contains('\n') || !FChild.Running();
    };
    if (!WaitUntil(lineOrEnd, timeoutMs))
        return 0;
    const QByteArray output = FChild.StandardOutput();
    const QByteArray line = output.left(output.indexOf('\n') + 1);
    bool ok = false;
    const uint port = line.trimmed().toUInt(&ok);
    // Alone on its line: nothing but the digits and the line end.
    if (!ok || line != QByteArray::number(port) + "\n" || port == 0 || port > 65535)
        return 0;
    return static_cast<quint16>(port);
}
