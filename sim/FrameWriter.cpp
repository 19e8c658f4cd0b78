/*
 * Writes frames to a socket through a queue that can delay them, split them, put noise in front or
 * stop after a set count. Send() queues a frame with its due time, and Pump() works from the front
 * of the queue, called directly when there is neither delay nor split and by a timer otherwise.
 * FrameDone() counts finished frames and may stop the writer for good.
 */
#include "FrameWriter.h"

#include "ExceptionHandler.h"
#include "SocketWrite.h"

#include <QTcpSocket>

FrameWriter::FrameWriter(QTcpSocket& socket, const FaultOptions& faults)
    : FSocket(socket), FFaults(faults) {
    FPumpTimer.setSingleShot(true);
    // A coarse timer may fire a little early; the delay is a lower bound that tests rely on.
    FPumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPumpTimer, &QTimer::timeout, this, [this] { platform::Guarded([this] { Pump(); }); });
    if (FFaults.Split) // Nagle would gather the single bytes again.
        FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void FrameWriter::Send(const TVM201Packet& frame) {
    if (FStopped)
        return;
    // Noise and frame share one entry, 6 + 22 = 28 bytes for a 22-byte frame, so they count as one
    // frame for the drop limit.
    QByteArray bytes = FFaults.Junk ? JunkBytes : QByteArray();
    bytes.append(reinterpret_cast<const char*>(frame.RawData.data()), frame.Size());
    FQueuedBytes += bytes.size();
    FQueue.push_back({bytes, QDeadlineTimer(FFaults.DelayMs)});
    if (FFaults.Split || FFaults.DelayMs > 0) {
        // A running timer is already set for the head, which is due no later than this frame since
        // the delay is the same for both.
        if (!FPumpTimer.isActive())
            FPumpTimer.start(0);
    } else {
        Pump();
    }
}

void FrameWriter::SendAtOnce(const TVM201Packet& frame) {
    FPumpTimer.stop();
    // A frame cut off half-way would swallow the one behind it at the receiver.
    if (!FStopped && FOffset > 0 && !FQueue.empty())
        FSocket.write(FQueue.front().Bytes.mid(FOffset));
    FQueue.clear();
    FQueuedBytes = 0;
    FOffset = 0;
    FStopped = true;
    FSocket.write(reinterpret_cast<const char*>(frame.RawData.data()), frame.Size());
    FSocket.flush();
}

qint64 FrameWriter::Backlog() const {
    return FQueuedBytes + FSocket.bytesToWrite();
}

void FrameWriter::Pump() {
    while (!FQueue.empty() && !FStopped) {
        Pending& head = FQueue.front();
        if (!head.Due.hasExpired()) {
            FPumpTimer.start(static_cast<int>(head.Due.remainingTime()));
            return;
        }
        if (FFaults.Split) {
            FSocket.write(head.Bytes.constData() + FOffset, 1);
            FSocket.flush();
            ++FOffset;
            --FQueuedBytes;
            if (FOffset == head.Bytes.size()) {
                FOffset = 0;
                FQueue.pop_front();
                FrameDone();
            }
            // One byte per call: returning to the event loop in between keeps the writes apart.
            if (!FQueue.empty() && !FStopped)
                FPumpTimer.start(0);
            return;
        }
        WriteNow(FSocket, head.Bytes.constData(), head.Bytes.size());
        // Must come before the pop, as head refers to the entry being removed.
        FQueuedBytes -= head.Bytes.size();
        FQueue.pop_front();
        FrameDone();
    }
}

void FrameWriter::FrameDone() {
    ++FFramesSent;
    // With a limit of 3, the third finished frame empties the queue and later calls of Send() are
    // ignored.
    if (FFaults.DropAfter >= 0 && FFramesSent >= FFaults.DropAfter) {
        FStopped = true;
        FQueue.clear();
        FQueuedBytes = 0;
        FPumpTimer.stop();
        emit DropReached();
    }
}
