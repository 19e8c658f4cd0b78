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

bool SimClient::WaitForFrames(int count, int timeoutMs) {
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
        FParser.Feed(reinterpret_cast<const uint8_t*>(buffer), static_cast<int>(count));
        while (auto frame = FParser.Next())
            FFrames.append(
                QByteArray(reinterpret_cast<const char*>(frame->RawData.data()), frame->Size()));
    }
    // Everything read so far is counted: the connection is still open after a read.
    const TcpReceiveCounts counts = ReceiveCounts(FSocket.socketDescriptor());
    if (counts.Bytes >= 0)
        FArrival = counts;
}

QByteArray SignInField(const QByteArray& text) {
    return text.left(9).leftJustified(9, '\0');
}
