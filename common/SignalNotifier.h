#pragma once

#include <QObject>

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

class QSocketNotifier;

// Unix signals as a Qt signal on the event loop. The handler only writes the signal's number
// into a pipe (a self-pipe), the one thing it may safely do; the loop reads it and emits
// Received once for each signal that arrived, in order, so that the caller can tell SIGHUP
// from SIGTERM. One instance at a time; the handlers that were there before come back when it
// is destroyed.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    // Throws Exception when the pipe or a handler cannot be set up (or another instance
    // exists); then no handler of its own is left installed and no pipe left open.
    explicit SignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalNotifier() override;
    SignalNotifier(const SignalNotifier&) = delete;
    SignalNotifier& operator=(const SignalNotifier&) = delete;

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();
    void Release();

    int FReadEnd = -1;
    int FWriteEnd = -1;
    QSocketNotifier* FNotifier = nullptr;
    std::vector<std::pair<int, struct sigaction>> FPrevious;
};
