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

// Mosquitto on a free loopback port, anonymous, nothing kept on disk.
class Broker {
public:
    explicit Broker(const QString& program);
    quint16 Port() const { return FPort; }
    qint64 Pid() const { return FChild->Pid(); }

private:
    QTemporaryDir FFolder;
    quint16 FPort = 0;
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
