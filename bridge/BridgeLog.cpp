/*
 * Sends a log line to standard error as UTF-8, line end included, in one write.
 */
#include "BridgeLog.h"

#include <cstdio>

void WriteLogLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
