#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The vm201-mqtt program as a child process with a home of its own; its log (standard error)
// is kept. The destructor kills it if it is still running. Its state folder (the covers' run
// records, STATE_DIRECTORY) is the one given, so that a restarted bridge finds what the one
// before wrote, or one in its own home.
class BridgeProcess {
public:
    explicit BridgeProcess(const QStringList& arguments, const QString& stateFolder = QString());

    QByteArray Log() { return FChild.StandardError(); }
    // Waits until the log holds the text.
    bool WaitForLog(const QByteArray& text, int timeoutMs = 10000);
    void Signal(int signalNumber) { FChild.Signal(signalNumber); }
    bool WaitForExit(int timeoutMs = 10000) { return FChild.WaitForExit(timeoutMs); }
    QProcess& Process() { return FChild.Process(); }

    static QString Program();

private:
    ChildProcess FChild;
};
