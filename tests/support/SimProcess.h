#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The vm201-sim program as a child process on a free port (--port 0 comes first, the
// caller's arguments after it), with a home of its own. Standard input stays open for console
// commands. The destructor kills it if it is still running.
class SimProcess {
public:
    // standardInput is written at once: a password read from standard input comes before the
    // port is printed.
    explicit SimProcess(const QStringList& arguments, const QByteArray& standardInput = {});

    // Waits for the port on the first line of standard output; 0 if none came.
    quint16 WaitForPort(int timeoutMs = 10000);
    void WriteToStandardInput(const QByteArray& bytes) { FChild.WriteToStandardInput(bytes); }
    // Sends a signal to this child.
    void Signal(int signalNumber) { FChild.Signal(signalNumber); }
    bool WaitForExit(int timeoutMs = 10000) { return FChild.WaitForExit(timeoutMs); }

    QProcess& Process() { return FChild.Process(); }
    QByteArray StandardError() { return FChild.StandardError(); }

    // What the verbose log (--verbose) says so far. The frames received from client number
    // `client` (counted from 1), or from every client with 0, in order, as the log writes them
    // ("02 05 52 A7 03 "; a password frame's data bytes and checksum masked as "**").
    QStringList LoggedFramesIn(int client = 0);
    // How many clients have connected.
    int LoggedClients();
    // Whether client number `client` has gone: the fence behind its last frame.
    bool LoggedClientGone(int client);

    static QString Program();

private:
    ChildProcess FChild;
};
