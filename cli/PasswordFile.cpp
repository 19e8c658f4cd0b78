#include "PasswordFile.h"

#include "Exceptions.h"

#include <QFile>

#include <cstdio>

namespace {

// Far beyond the nine characters the card takes, small enough that a wrong file name
// (a log, a device) fails fast instead of being read whole.
constexpr qint64 MaximumPasswordFileSize = 4096;

} // namespace

QString PasswordFromFileContents(const QByteArray& contents) {
    QByteArray text = contents;
    if (text.endsWith("\r\n"))
        text.chop(2);
    else if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QString ReadPasswordFile(const QString& fileName) {
    const bool standardInput = fileName == QLatin1String("-");
    const std::string shownName = standardInput
                                      ? std::string("standard input")
                                      : std::string("'").append(fileName.toStdString()).append("'");
    QFile file;
    bool opened = false;
    if (standardInput) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(fileName);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        throw Exception("cannot read the password from " + shownName + ": " +
                        file.errorString().toStdString());
    QByteArray contents;
    while (contents.size() <= MaximumPasswordFileSize) {
        const QByteArray chunk = file.read(MaximumPasswordFileSize + 1 - contents.size());
        if (chunk.isEmpty())
            break;
        contents += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        throw Exception("cannot read the password from " + shownName + ": " +
                        file.errorString().toStdString());
    if (contents.size() > MaximumPasswordFileSize)
        throw Exception("the password in " + shownName + " is too long");
    return PasswordFromFileContents(contents);
}
