#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The vm201-sim program as a child process on a free port (--port 0 comes first, the
// caller's arguments after it). The destructor kills it if it is still running.
class SimProcess {
public:
    // standardInput is written at once: a password read from standard input comes before the
    // port is printed.
    explicit SimProcess(const QStringList& arguments, const QByteArray& standardInput = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Waits for the port on the first line of standard output; 0 if none came.
    quint16 WaitForPort(int timeoutMs = 10000);
    void WriteToStandardInput(const QByteArray& bytes);
    // Sends a signal to this child.
    void Signal(int signalNumber);
    bool WaitForExit(int timeoutMs = 10000);

    QProcess& Process() { return FProcess; }
    QByteArray StandardError() { return FStandardError += FProcess.readAllStandardError(); }

    static QString Program();

private:
    QProcess FProcess;
    QByteArray FStandardError;
};
