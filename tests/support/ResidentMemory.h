#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

// The resident set size of this process in bytes (/proc/self/statm), 0 when it cannot be read.
inline qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}
