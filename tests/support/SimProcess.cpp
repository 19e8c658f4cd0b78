/*
 * Runs the program at VM201_SIM_PATH as a child process and learns what it does from its output.
 * The constructor starts it with port 0, WaitForPort takes the port from the first line of
 * standard output, and the Logged methods search the standard error text afresh on each call, so
 * that a test can poll them.
 */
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
    // Without a line end indexOf gives -1 and the line is empty, so a child that ended before
    // reporting a port yields 0.
    const QByteArray line = output.left(output.indexOf('\n') + 1);
    bool ok = false;
    const uint port = line.trimmed().toUInt(&ok);
    // Alone on its line: nothing but the digits and the line end.
    if (!ok || line != QByteArray::number(port) + "\n" || port == 0 || port > 65535)
        return 0;
    return static_cast<quint16>(port);
}

namespace {

// "[3] " for client 3.
QByteArray ClientPrefix(int client) {
    // The closing bracket keeps client 1 from matching the lines of client 12.
    return "[" + QByteArray::number(client) + "] ";
}

} // namespace

// Client 0 stands for all clients.
QStringList SimProcess::LoggedFramesIn(int client) {
    static const QByteArray Received = "] in  ";
    QStringList frames;
    for (const QByteArray& line : StandardError().split('\n')) {
        if (client != 0 && !line.startsWith(ClientPrefix(client)))
            continue;
        const qsizetype at = line.indexOf(Received);
        if (line.startsWith('[') && at > 0)
            frames.append(QString::fromLatin1(line.mid(at + Received.size())));
    }
    return frames;
}

int SimProcess::LoggedClients() {
    return static_cast<int>(StandardError().count("] connected from"));
}

bool SimProcess::LoggedClientGone(int client) {
    return StandardError().contains(ClientPrefix(client) + "disconnected\n");
}
