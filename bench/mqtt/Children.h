#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// Runs the event loop until done() holds; false when timeoutMs passed first.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);

// A child program, ended (SIGTERM, then SIGKILL) by its handle.
class Child {
public:
    enum class Log { Keep, Discard };
    // Discard: standard error goes to /dev/null, so that no log line wakes this process.
    Child(const QString& program, const QStringList& arguments, Log log = Log::Keep);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    QProcess& Process() { return FProcess; }
    qint64 Pid() const { return FProcess.processId(); }
    QByteArray StandardError() { return FError += FProcess.readAllStandardError(); }
    // Throws std::runtime_error when the program has ended or the text is not there in time.
    void WaitForError(const QByteArray& text, int timeoutMs = 10000);

private:
    QProcess FProcess;
    QByteArray FError;
};

// A loopback port of the system's choosing, bound (not listening) for as long as this lives.
// Bound without SO_REUSEADDR, no other socket can be bound to it; only while LettingIn is
// on may a listener that sets the option (Mosquitto's) share it. A port taken from the system
// and given back would be free meanwhile: another program's holder could be given it, and
// the broker started on it would then answer that program's clients.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    quint16 Port() const { return FPort; }
    void LettingIn(bool on);

private:
    int FSocket = -1;
    quint16 FPort = 0;
};

// Mosquitto on a free loopback port, anonymous, nothing kept on disk.
class Broker {
public:
    explicit Broker(const QString& program);
    quint16 Port() const { return FHeld.Port(); }
    qint64 Pid() const { return FChild->Pid(); }

private:
    HeldPort FHeld;
    QTemporaryDir FFolder;
    std::unique_ptr<Child> FChild;
};

// Many simulated cards in one process (bench_card_farm), each on a free port of its own.
class CardFarm {
public:
    CardFarm(const QString& program, int cards);
    const std::vector<quint16>& Ports() const { return FPorts; }
    void SetInput(int card, bool on);

private:
    Child FChild;
    std::vector<quint16> FPorts;
};

// vm201-sim on a free port; its standard input takes "input on" / "input off".
class Simulator {
public:
    explicit Simulator(const QString& program);
    quint16 Port() const { return FPort; }
    void SetInput(bool on);

private:
    Child FChild;
    quint16 FPort = 0;
};
