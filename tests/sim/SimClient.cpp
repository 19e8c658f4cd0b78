/*
 * Feeds what the socket delivers through the frame splitter as its signals fire and collects whole
 * frames in a list; the waits just test that collected state until it fits or time runs out.
 */
#include "SimClient.h"

#include "FakeCard.h"

#include <QHostAddress>

SimClient::SimClient(quint16 port) {
    connect(&FSocket, &QTcpSocket::readyRead, this, [this] { ReadAvailable(); });
    connect(&FSocket, &QTcpSocket::disconnected, this, [this] { FDisconnected = true; });
    FSocket.connectToHost(QHostAddress::LocalHost, port);
}

bool SimClient::WaitConnected(int timeoutMs) {
    return WaitUntil([this] { return FSocket.state() == QAbstractSocket::ConnectedState; },
                     timeoutMs);
}

void SimClient::Send(const QByteArray& bytes) {
    FSocket.write(bytes);
    FSocket.flush();
}

void SimClient::SendFrame(char command, const QByteArray& data) {
    Send(FakeCard::Frame(command, data));
}

void SimClient::SignIn(const QByteArray& user, const QByteArray& password) {
    // Both frames go out in one write, without waiting for an answer between them.
    Send(SignInFrame('U', user) + SignInFrame('W', password));
}

bool SimClient::WaitForFrames(int count, int timeoutMs) {
    // Counts the frames still in the list, so after TakeFrames the count starts again from zero.
    return WaitUntil([this, count] { return FFrames.size() >= count; }, timeoutMs);
}

bool SimClient::WaitForDisconnect(int timeoutMs) {
    return WaitUntil([this] { return FDisconnected; }, timeoutMs);
}

QList<QByteArray> SimClient::TakeFrames() {
    return std::exchange(FFrames, {});
}

void SimClient::ReadAvailable() {
    char buffer[1024];
    qint64 count;
    while ((count = FSocket.read(buffer, 1023)) > 0) {
        FBytesReceived += count;
        // The splitter keeps an unfinished frame between calls, so a frame may span several reads.
        for (const TVM201Packet& frame : FSplitter.Feed(QByteArray(buffer, count)))
            FFrames.append(BytesOf(frame));
    }
    // Everything read so far is counted: the connection is still open after a read.
    const TcpReceiveCounts counts = ReceiveCounts(FSocket.socketDescriptor());
    // A negative count brings no figures; the last good ones stay.
    if (counts.Bytes >= 0)
        FArrival = counts;
}
