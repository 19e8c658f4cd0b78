/*
 * Reads a small text file in one bounded read, drops one trailing line end and turns each failure
 * into an Exception that names the file and the reason.
 */
#include "PasswordFile.h"

#include "Exceptions.h"

#include <QFile>

namespace {

// Far beyond any password; a wrong file name (a log, a device) fails fast.
constexpr qint64 MaximumPasswordFileSize = 4096;

} // namespace

QString ReadPasswordFile(const QString& fileName) {
    QFile file(fileName);
    const auto fail = [&](const QString& why) {
        throw Exception(QStringLiteral("cannot read the password file '%1': %2")
                            .arg(fileName, why)
                            .toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    // Asks for one byte more than allowed: a result of 4097 bytes proves the file too long without
    // reading the rest.
    QByteArray text = file.read(MaximumPasswordFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    if (text.size() > MaximumPasswordFileSize)
        fail(QStringLiteral("longer than %1 bytes").arg(MaximumPasswordFileSize));
    if (text.endsWith("\r\n"))
        text.chop(2);
    else if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}
