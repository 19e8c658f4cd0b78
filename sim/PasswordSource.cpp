#include "PasswordSource.h"

#include "Exceptions.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

// Far beyond the nine bytes that reach the card; only there to keep a wrong file from being
// read whole.
constexpr qint64 MaximumPasswordBytes = 4096;

// Byte by byte, so that nothing behind the first line is taken from standard input.
QByteArray ReadFirstLineOfStandardInput() {
    QByteArray line;
    while (line.size() <= MaximumPasswordBytes) {
        char byte;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw Exception("Cannot read the password from standard input");
        if (count == 0)
            break;
        line.append(byte);
        if (byte == '\n')
            break;
    }
    return line;
}

QByteArray ReadPasswordFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(Format("Cannot read the password file '%s': %s", path.toStdString().c_str(),
                               file.errorString().toStdString().c_str()));
    return file.read(MaximumPasswordBytes + 1);
}

} // namespace

QString ReadPassword(const QString& source) {
    QByteArray bytes =
        source == QLatin1String("-") ? ReadFirstLineOfStandardInput() : ReadPasswordFile(source);
    if (bytes.size() > MaximumPasswordBytes)
        throw Exception("The password is too long");
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
    }
    if (bytes.isEmpty())
        throw Exception("The password is empty");
    return QString::fromUtf8(bytes);
}
