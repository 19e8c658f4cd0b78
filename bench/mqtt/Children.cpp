/*
 * Starts the benchmark's child programs, learns where they listen and ends them with their
 * handles. Broker, Simulator and CardFarm each hold a Child, and their constructors return only
 * once the program has reported itself running on standard error or printed its ports on standard
 * output. Those waits go through RunUntil, which keeps the event loop turning so that output is
 * taken in meanwhile. A failed start or wait throws std::runtime_error.
 */
#include "Children.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// done() is asked before the clock, so a condition that already holds succeeds without handling
// any event, even with a timeout of 0.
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
    // RunUntil also stops when the program ends, so the text is looked for again to tell the two
    // apart. StandardError() returns everything gathered so far, so text split over two reads is
    // still found.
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

HeldPort::HeldPort() {
    // Close-on-exec keeps the child programs from inheriting the socket, which would hold the port
    // beyond this object's life.
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 ||
        ::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        if (FSocket >= 0)
            ::close(FSocket);
        throw std::runtime_error("no free port");
    }
    FPort = ntohs(address.sin_port);
}

HeldPort::~HeldPort() {
    ::close(FSocket);
}

void HeldPort::LettingIn(bool on) {
    const int value = on ? 1 : 0;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

Broker::Broker(const QString& program) {
    QFile file(FFolder.filePath("mosquitto.conf"));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the broker configuration");
    file.write("persistence false\nlog_dest stderr\nlog_type error\nlog_type notice\nlog_type "
               "information\n"
               "allow_anonymous true\nmax_queued_messages 100000\nlistener " +
               QByteArray::number(Port()) + " 127.0.0.1\n");
    file.close();
    // Linux lets two sockets bind the same port only if both have SO_REUSEADDR set and neither is
    // listening, so the option is on just from before the start until the broker reports that it
    // runs.
    FHeld.LettingIn(true);
    FChild = std::make_unique<Child>(program, QStringList{"-c", file.fileName()});
    FChild->WaitForError(" running");
    FHeld.LettingIn(false);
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
        // The 30 seconds run anew for each port. Ports are kept in the order printed, so FPorts[3]
        // belongs to the card that SetInput(3, true) switches with "3 on".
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
