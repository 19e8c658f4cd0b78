#pragma once

#include <QObject>

class QSocketNotifier;

// SIGHUP as a Qt signal on the event loop, the way ShutdownSignal brings SIGTERM and SIGINT:
// the handler only writes a byte into a pipe of its own; the loop reads it and emits
// Requested. One instance at a time; the previous handler comes back when it is destroyed.
class ReloadSignal : public QObject {
    Q_OBJECT
public:
    // Throws Exception when the pipe or the handler cannot be set up.
    explicit ReloadSignal(QObject* parent = nullptr);
    ~ReloadSignal() override;

signals:
    void Requested();

private:
    void ReadPipe();

    int FReadEnd = -1;
    QSocketNotifier* FNotifier = nullptr;
};
