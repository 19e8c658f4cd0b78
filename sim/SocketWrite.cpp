/*
 * Sends bytes straight to the system when Qt has none waiting, and hands Qt the remainder.
 */
#include "SocketWrite.h"

#include <sys/socket.h>

#include <cerrno>

qint64 WriteNow(QAbstractSocket& socket, const char* data, qint64 count) {
    qint64 written = 0;
    const qintptr descriptor = socket.socketDescriptor();
    if (count > 0 && descriptor >= 0 && socket.state() == QAbstractSocket::ConnectedState &&
        socket.bytesToWrite() == 0) {
        ssize_t sent;
        // MSG_DONTWAIT keeps a full socket from blocking the event loop; MSG_NOSIGNAL turns
        // SIGPIPE into an error.
        do {
            sent = ::send(static_cast<int>(descriptor), data, static_cast<size_t>(count),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        // A refusal (full, reset, closed) is left for QAbstractSocket::write to meet again.
        if (sent > 0)
            written = sent;
    }
    if (written == count)
        return count;
    const qint64 rest = socket.write(data + written, count - written);
    // Bytes already sent still count: 60 of 100 sent, then a failure, returns 60.
    if (rest < 0)
        return written > 0 ? written : -1;
    return written + rest;
}
