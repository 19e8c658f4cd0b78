#pragma once

#include <QProcess>
#include <QString>

// vm201-sim as a child process on a free port of 127.0.0.1; stopped (SIGTERM) by its handle.
class SimulatorProcess {
public:
    // Starts the program and reads the port from its first line of output. Throws
    // std::runtime_error when it does not start or prints no port within a few seconds.
    explicit SimulatorProcess(const QString& program);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    quint16 Port() const { return FPort; }

private:
    QProcess FProcess;
    quint16 FPort = 0;
};
