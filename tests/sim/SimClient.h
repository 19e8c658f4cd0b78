#pragma once

#include "Parser.h"
#include "TcpCounts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

// A plain client of the simulated card over a real loopback socket: it cuts what arrives into
// frames with the project's parser, the way the program reads the card.
class SimClient : public QObject {
    Q_OBJECT
public:
    explicit SimClient(quint16 port);

    bool WaitConnected(int timeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // A frame with the given command and data.
    void SendFrame(char command, const QByteArray& data = {});

    // Waits until at least count frames have arrived in all.
    bool WaitForFrames(int count, int timeoutMs = 5000);
    bool WaitForDisconnect(int timeoutMs = 5000);
    const QList<QByteArray>& Frames() const { return FFrames; }
    QList<QByteArray> TakeFrames();
    // Every byte received, junk included.
    qint64 BytesReceived() const { return FBytesReceived; }
    bool Disconnected() const { return FDisconnected; }
    // Bytes held by the parser that have not formed a frame (yet).
    int BytesPending() const { return FParser.BufferFill(); }
    // The kernel's counts for the connection as of the last read: how the bytes travelled.
    const TcpReceiveCounts& Arrival() const { return FArrival; }

private:
    void ReadAvailable();

    QTcpSocket FSocket;
    TVM201Parser FParser;
    QList<QByteArray> FFrames;
    qint64 FBytesReceived = 0;
    TcpReceiveCounts FArrival;
    bool FDisconnected = false;
};

// The 9-byte sign-in field of a text, as the client sends it.
QByteArray SignInField(const QByteArray& text);
