#pragma once

#include "TcpCounts.h"
#include "WireFrames.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

// A plain client of the simulated card over a real loopback socket: it cuts what arrives into
// frames the way the program reads the card.
class SimClient : public QObject {
    Q_OBJECT
public:
    explicit SimClient(quint16 port);

    bool WaitConnected(int timeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // A frame with the given command and data.
    void SendFrame(char command, const QByteArray& data = {});
    // The user name and the password frames.
    void SignIn(const QByteArray& user, const QByteArray& password);

    // Waits until at least count frames have arrived in all.
    bool WaitForFrames(int count, int timeoutMs = 5000);
    bool WaitForDisconnect(int timeoutMs = 5000);
    const QList<QByteArray>& Frames() const { return FFrames; }
    QList<QByteArray> TakeFrames();
    // Every byte received, junk included.
    qint64 BytesReceived() const { return FBytesReceived; }
    bool Disconnected() const { return FDisconnected; }
    // Bytes held by the parser that have not formed a frame (yet).
    int BytesPending() const { return FSplitter.BytesPending(); }
    // The kernel's counts for the connection as of the last read: how the bytes travelled.
    const TcpReceiveCounts& Arrival() const { return FArrival; }

private:
    void ReadAvailable();

    QTcpSocket FSocket;
    FrameSplitter FSplitter;
    QList<QByteArray> FFrames;
    qint64 FBytesReceived = 0;
    TcpReceiveCounts FArrival;
    bool FDisconnected = false;
};
