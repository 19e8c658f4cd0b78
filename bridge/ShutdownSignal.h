#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal on the event loop. The handler only writes a byte into a
// pipe (a self-pipe), the one thing it may safely do; the loop reads it and emits Requested.
// One instance at a time; the previous handlers come back when it is destroyed.
class ShutdownSignal : public QObject {
    Q_OBJECT
public:
    // Throws Exception when the pipe or the handlers cannot be set up.
    explicit ShutdownSignal(QObject* parent = nullptr);
    ~ShutdownSignal() override;

signals:
    void Requested(int signalNumber);

private:
    void ReadPipe();

    int FReadEnd = -1;
    QSocketNotifier* FNotifier = nullptr;
};
