/*
 * Finds this process's own loopback connection and reads the kernel's receive counters for it, so
 * a test can see segments without access to the socket object.
 */
#include "TcpCounts.h"

#include <QDir>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

TcpReceiveCounts ReceiveCounts(qintptr socketDescriptor) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // The kernel sets length to what it filled in; a kernel whose tcp_info ends before the segment
    // count gives -1 rather than a false zero.
    if (socketDescriptor < 0 ||
        ::getsockopt(static_cast<int>(socketDescriptor), IPPROTO_TCP, TCP_INFO, &info, &length) !=
            0 ||
        length < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in)
        return {};
    return {static_cast<qint64>(info.tcpi_bytes_received),
            static_cast<qint64>(info.tcpi_data_segs_in)};
}

qintptr LoopbackConnectionTo(quint16 port) {
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const int descriptor = entry.toInt(&isNumber);
        struct stat status {};
        if (!isNumber || ::fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // A listening socket has no peer and fails here. The accepted end of a connection within
        // this process has the client's port as its peer, so the client's end is the one that
        // matches.
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
            ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK)
            return descriptor;
    }
    return -1;
}
