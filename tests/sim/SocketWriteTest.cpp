#include "SocketWrite.h"

#include "FakeCard.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// A loopback connection with small system buffers on both ends, so that a peer that reads
// nothing makes the system refuse writes after a few kilobytes.
class SocketWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
        // Inherited by the accepted socket; must be set before the connection exists.
        SetBuffer(Server.socketDescriptor(), SO_RCVBUF);
        Client.connectToHost(QHostAddress::LocalHost, Server.serverPort());
        ASSERT_TRUE(Client.waitForConnected(5000));
        ASSERT_TRUE(Server.waitForNewConnection(5000));
        Peer = Server.nextPendingConnection();
        ASSERT_NE(Peer, nullptr);
        SetBuffer(Client.socketDescriptor(), SO_SNDBUF);
    }

    static void SetBuffer(qintptr descriptor, int option) {
        const int size = 4096;
        ASSERT_EQ(setsockopt(static_cast<int>(descriptor), SOL_SOCKET, option, &size, sizeof size),
                  0);
    }

    // Runs the event loop until the peer has read count bytes.
    QByteArray ReadAtPeer(qsizetype count) {
        QByteArray received;
        WaitUntil(
            [&] {
                received += Peer->readAll();
                return received.size() >= count;
            },
            10000);
        return received;
    }

    QTcpServer Server;
    QTcpSocket Client;
    QTcpSocket* Peer = nullptr;
};

// A numbered chunk, so that a lost, doubled or reordered chunk shows.
QByteArray Chunk(int number) {
    QByteArray chunk(1000, static_cast<char>('a' + number % 26));
    chunk.replace(0, 8, QByteArray::number(number).rightJustified(8, '0'));
    return chunk;
}

TEST_F(SocketWrite, GoesStraightToTheSystemWhileNothingWaits) {
    const QByteArray frame = FakeCard::StatusFrame(0x81);
    EXPECT_EQ(WriteNow(Client, frame.constData(), frame.size()), frame.size());
    // Taken by the system already, without a turn of the event loop.
    EXPECT_EQ(Client.bytesToWrite(), 0);
    EXPECT_EQ(ReadAtPeer(frame.size()), frame);
}

TEST_F(SocketWrite, WhatTheSystemRefusesWaitsAndLaterBytesQueueBehindIt) {
    QByteArray expected;
    int number = 0;
    // The peer reads nothing until the system refuses, which takes a few kilobytes here.
    while (Client.bytesToWrite() == 0 && expected.size() < 64 * 1024 * 1024) {
        const QByteArray chunk = Chunk(number++);
        ASSERT_EQ(WriteNow(Client, chunk.constData(), chunk.size()), chunk.size());
        expected += chunk;
    }
    ASSERT_GT(Client.bytesToWrite(), 0) << "the system never refused a write";
    // The peer takes some bytes behind Qt's back, so that the system has room again while
    // Qt still holds what it refused: the next bytes must still queue behind those.
    QByteArray received(16 * 1024, '\0');
    const ssize_t taken = recv(static_cast<int>(Peer->socketDescriptor()), received.data(),
                               static_cast<size_t>(received.size()), MSG_DONTWAIT);
    ASSERT_GT(taken, 0);
    received.truncate(taken);
    for (int more = 0; more < 20; ++more) {
        const QByteArray chunk = Chunk(number++);
        ASSERT_EQ(WriteNow(Client, chunk.constData(), chunk.size()), chunk.size());
        expected += chunk;
    }
    received += ReadAtPeer(expected.size() - received.size());
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the bytes arrived out of order";
    EXPECT_EQ(Client.bytesToWrite(), 0);
}

} // namespace
