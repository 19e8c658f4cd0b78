#pragma once

#include "FaultOptions.h"
#include "Packet.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <deque>

class QTcpSocket;

// Sends one client's frames, in order, with the fault options applied. Without faults a frame
// is written at once.
class FrameWriter : public QObject {
    Q_OBJECT
public:
    FrameWriter(QTcpSocket& socket, const FaultOptions& faults);

    void Send(const TVM201Packet& frame);
    // Writes a frame now, past the queue and every fault (the closing frame at shutdown);
    // frames still queued are dropped.
    void SendAtOnce(const TVM201Packet& frame);

    // Bytes queued here or in the socket, not yet handed to the system.
    qint64 Backlog() const;
    // Frames written in full.
    int FramesSent() const { return FFramesSent; }
    bool Stopped() const { return FStopped; }

signals:
    // The drop-after count was reached; nothing more will be written.
    void DropReached();

private:
    struct Pending {
        QByteArray Bytes;
        QDeadlineTimer Due;
    };

    void Pump();
    void FrameDone();

    QTcpSocket& FSocket;
    FaultOptions FFaults;
    std::deque<Pending> FQueue;
    qint64 FQueuedBytes = 0;
    qsizetype FOffset = 0; // bytes of the head already written (split mode)
    QTimer FPumpTimer;
    int FFramesSent = 0;
    bool FStopped = false;
};
