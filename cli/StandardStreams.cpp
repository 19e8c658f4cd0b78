/*
 * Writes text as UTF-8 to the standard descriptors with plain write() calls, past any stdio
 * buffer. WriteAll does the work for both; only the standard output side returns the errno, which
 * OutputFailureLine can turn into a message.
 */
#include "StandardStreams.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

// 0 when all bytes went out, otherwise errno. A descriptor inherited in non-blocking mode
// is waited for rather than given up on.
int WriteAll(int descriptor, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written >= 0) {
            // write() may take only a part: when 1000 of 3000 bytes go out, the next pass starts
            // at byte 1000 with 2000 left.
            data += written;
            left -= written;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{descriptor, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

int WriteToStandardOutput(const QString& text) {
    return WriteAll(STDOUT_FILENO, text.toUtf8());
}

QString OutputFailureLine(int errorNumber) {
    return QStringLiteral("vm201ctl: cannot write to standard output: %1")
        .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

void WriteErrorLine(const QString& line) {
    WriteAll(STDERR_FILENO, (line + QLatin1Char('\n')).toUtf8());
}
