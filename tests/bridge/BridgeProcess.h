#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The vm201-mqtt program as a child process; its log (standard error) is kept. The
// destructor kills it if it is still running.
class BridgeProcess {
public:
    explicit BridgeProcess(const QStringList& arguments);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    QByteArray Log() { return FLog += FProcess.readAllStandardError(); }
    // Waits until the log holds the text.
    bool WaitForLog(const QByteArray& text, int timeoutMs = 10000);
    void Signal(int signalNumber);
    bool WaitForExit(int timeoutMs = 10000);
    QProcess& Process() { return FProcess; }

    static QString Program();

private:
    QProcess FProcess;
    QByteArray FLog;
};
