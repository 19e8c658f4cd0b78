#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. The handler itself only writes
// the signal number into a pipe (a self-pipe): nothing else may safely run inside it.
// One instance at a time; it restores the default handlers when destroyed.
class SignalExit : public QObject {
    Q_OBJECT
public:
    // Throws Exception when the pipe or the handlers cannot be set up.
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;

signals:
    void Requested(int signalNumber);

private:
    void ReadPipe();

    int FReadEnd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
};
