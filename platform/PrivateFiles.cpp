#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A rename is only durable once the folder that holds the entry is on disk as well.
void SyncFolder(const QString& folder) {
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

bool MakePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QFileInfo info(clean);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.path();
    if (parent != clean && !MakePrivateFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0)
        return true;
    return errno == EEXIST && QFileInfo(clean).isDir();
}

bool SavePrivateFile(const QString& fileName, const QByteArray& data, QString* errorText) {
    QSaveFile file(fileName);
    // Never fall back to writing the target in place: a failure must leave the old file whole.
    file.setDirectWriteFallback(false);
    const auto fail = [&](const QString& reason) {
        if (errorText)
            *errorText = reason;
        file.cancelWriting();
        return false;
    };
    // Unbuffered, so a short write (disk full, size limit) shows in write()'s count: buffered,
    // QSaveFile can lose the rest at close and still commit the shortened file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    if (file.write(data) != data.size())
        return fail(file.errorString());
    if (!file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    SyncFolder(QFileInfo(fileName).absolutePath());
    return true;
}

QString FreeBackupName(const QString& fileName) {
    for (int number = 1; number <= 100; ++number) {
        const QString candidate = number == 1 ? fileName + QStringLiteral(".bak")
                                              : fileName + QStringLiteral(".bak.%1").arg(number);
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
    return {};
}
