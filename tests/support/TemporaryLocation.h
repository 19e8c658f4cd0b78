#pragma once

#include "SettingsLocation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

// A settings location in a fresh temporary folder, gone when the test ends.
class TemporaryLocation {
    // Declared first: Location is made from its path.
    QTemporaryDir FFolder;

public:
    TemporaryLocation()
        : Location{FFolder.path() + QStringLiteral("/config"),
                   FFolder.path() + QStringLiteral("/data")} {}

    bool IsValid() const { return FFolder.isValid(); }
    QString Root() const { return FFolder.path(); }

    SettingsLocation Location;
};

inline QByteArray ReadFileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFileBytes(const QString& fileName, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The permission bits of a file or folder, -1 when it does not exist.
inline int ModeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}
