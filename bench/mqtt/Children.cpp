#include "Children.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <stdexcept>

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(50); // only so that the deadline is seen while nothing else happens
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

Child::Child(const QString& program, const QStringList& arguments, Log log) {
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    if (log == Log::Discard)
        FProcess.setStandardErrorFile(QProcess::nullDevice());
    FProcess.start(program, arguments);
    if (!FProcess.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
}

Child::~Child() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void Child::WaitForError(const QByteArray& text, int timeoutMs) {
    if (!RunUntil(
            [&] {
                return StandardError().contains(text) || FProcess.state() == QProcess::NotRunning;
            },
            timeoutMs) ||
        !StandardError().contains(text))
        throw std::runtime_error("no '" + text.toStdString() + "' from " +
                                 FProcess.program().toStdString() + ": " +
                                 StandardError().toStdString());
}

Broker::Broker(const QString& program) {
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("no free port");
        FPort = server.serverPort();
    }
    QFile file(FFolder.filePath("mosquitto.conf"));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the broker configuration");
    file.write("persistence false\nlog_dest stderr\nlog_type error\nlog_type notice\nlog_type "
               "information\n"
               "allow_anonymous true\nmax_queued_messages 100000\nlistener " +
               QByteArray::number(FPort) + " 127.0.0.1\n");
    file.close();
    FChild = std::make_unique<Child>(program, QStringList{"-c", file.fileName()});
    FChild->WaitForError(" running");
}

Simulator::Simulator(const QString& program) : FChild(program, {"--port", "0"}) {
    QProcess& process = FChild.Process();
    if (!RunUntil([&] { return process.canReadLine(); }, 10000))
        throw std::runtime_error("the simulator printed no port");
    FPort = static_cast<quint16>(process.readLine().trimmed().toUInt());
    if (FPort == 0)
        throw std::runtime_error("the simulator printed no port");
}

void Simulator::SetInput(bool on) {
    FChild.Process().write(on ? "input on\n" : "input off\n");
}

CardFarm::CardFarm(const QString& program, int cards) : FChild(program, {QString::number(cards)}) {
    QProcess& process = FChild.Process();
    while (static_cast<int>(FPorts.size()) < cards) {
        if (!process.canReadLine() && !RunUntil([&] { return process.canReadLine(); }, 30000))
            throw std::runtime_error("the card farm printed no port");
        const auto port = static_cast<quint16>(process.readLine().trimmed().toUInt());
        if (port == 0)
            throw std::runtime_error("the card farm printed no port");
        FPorts.push_back(port);
    }
}

void CardFarm::SetInput(int card, bool on) {
    FChild.Process().write(QByteArray::number(card) + (on ? " on\n" : " off\n"));
}
