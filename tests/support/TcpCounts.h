#pragma once

#include <QtGlobal>

// What the kernel counted on a TCP connection's receiving side. The segment count shows how
// the bytes travelled, which the byte stream itself hides: bytes sent one write at a time
// arrive in as many segments, whereas a reader may still get them in one read.
struct TcpReceiveCounts {
    qint64 Bytes = -1;
    qint64 DataSegments = -1; // segments that carried data
};

// The counts of a connected TCP socket; -1 in both when they cannot be had.
TcpReceiveCounts ReceiveCounts(qintptr socketDescriptor);

// This process's TCP connection to 127.0.0.1 at the port, found among its open descriptors;
// -1 when there is none.
qintptr LoopbackConnectionTo(quint16 port);
