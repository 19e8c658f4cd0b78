/*
 * Creates private folders, replaces files in one step and keeps backups under numbered names. New
 * contents go first into a hidden temporary file in the target's own folder, flushed to disk, and
 * only then get their final name by rename or link, so no half-written file appears under that
 * name. Backup names are claimed by calls that refuse to replace an existing entry, moving to the
 * next number when one is taken. After a rename or link succeeds, the folder is flushed too. errno
 * is saved before any cleanup call that could change it.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The highest backup number, shared by the search, the move, the copy and the message about taken
// names.
constexpr int BackupNames = 100;

// For "a.ini", number 1 gives "a.ini.bak" and number 2 gives "a.ini.bak.2".
QString BackupName(const QString& fileName, int number) {
    return number == 1 ? fileName + QStringLiteral(".bak")
                       : fileName + QStringLiteral(".bak.%1").arg(number);
}

// Always false, so a failure can be returned in one line.
bool Fail(QString* errorText, const QString& reason) {
    if (errorText)
        *errorText = reason;
    return false;
}

bool FailWithErrno(QString* errorText, int error) {
    return Fail(errorText, qt_error_string(error));
}

bool FailAllNamesTaken(QString* errorText, const QString& fileName) {
    return Fail(errorText, AllBackupNamesTaken(fileName));
}

// One write call may accept only part of the data, so it goes on from where the last one stopped;
// a call interrupted by a signal is repeated.
bool WriteAll(int descriptor, QByteArrayView data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count =
            ::write(descriptor, data.data() + written, static_cast<size_t>(data.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the caller to report.
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        written += count;
    }
    return true;
}

// Creates missing folders with mode 0700; existing ones are left as they are.
bool MakeFolderTree(const QString& clean) {
    // Works upwards until it finds something that exists, then creates folders on the way back.
    // With only "/home/u" present, "/home/u/a/b" makes "a" and then "b". The path must be absolute
    // and without a trailing slash, as MakePrivateFolder prepares it.
    const QByteArray native = QFile::encodeName(clean);
    struct stat status {};
    // lstat sees a link itself, so a link that leads nowhere is refused here instead of being
    // taken for a missing folder.
    if (::lstat(native.constData(), &status) == 0)
        return S_ISDIR(status.st_mode) || (S_ISLNK(status.st_mode) && QFileInfo(clean).isDir());
    if (errno != ENOENT)
        return false;
    const QString parent = QFileInfo(clean).path();
    // The root is its own parent, which ends the recursion.
    if (parent != clean && !MakeFolderTree(parent))
        return false;
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    // Another process may have created the folder since the check above; that counts as success.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

// Takes group and other permissions away from a real folder of ours. A folder reached through a
// link, or one that belongs to someone else (a shared HOME under sudo), keeps its mode.
void TightenFolder(const QString& clean) {
    // The checks and the mode change use one descriptor, so they concern the same folder even if
    // the path is changed meanwhile.
    const int descriptor = ::open(QFile::encodeName(clean).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status {};
    // Mode 0755 has 055 in common with 077, so it is reduced to 0700; a folder already at 0700 is
    // not touched.
    if (::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0)
        ::fchmod(descriptor, status.st_mode & 07700);
    ::close(descriptor);
}

} // namespace

void SyncFolder(const QString& folder) {
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

bool MakePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!MakeFolderTree(clean))
        return false;
    TightenFolder(clean);
    return true;
}

QString WriteTemporaryFileBeside(const QString& fileName, QByteArrayView data, QString* errorText) {
    const QFileInfo info(fileName);
    // The same folder means the same file system, which the later rename or link requires.
    // mkostemp replaces the X characters in this buffer, so afterwards it holds the real name.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));
    // mkostemp makes the file with mode 0600 whatever the umask; fchmod only makes sure.
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        FailWithErrno(errorText, errno);
        return {};
    }
    // Stops at the first step that fails, leaving its errno for the next line.
    bool written =
        ::fchmod(descriptor, 0600) == 0 && WriteAll(descriptor, data) && ::fsync(descriptor) == 0;
    int error = errno;
    // close can report a late write error, but it must not hide an earlier one.
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(pattern.constData());
        FailWithErrno(errorText, error);
        return {};
    }
    return QFile::decodeName(pattern);
}

bool SavePrivateFile(const QString& fileName, const QByteArray& data, QString* errorText) {
    const QString temporary = WriteTemporaryFileBeside(fileName, data, errorText);
    if (temporary.isEmpty())
        return false;
    // rename replaces the directory entry itself: a symbolic link there is not followed.
    if (::rename(QFile::encodeName(temporary).constData(),
                 QFile::encodeName(fileName).constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        return FailWithErrno(errorText, error);
    }
    SyncFolder(QFileInfo(fileName).absolutePath());
    return true;
}

QString FreeBackupName(const QString& fileName) {
    for (int number = 1; number <= BackupNames; ++number) {
        const QString candidate = BackupName(fileName, number);
        const QFileInfo info(candidate);
        // exists() follows links and is false for a broken one, so the link test is needed to
        // count that name as taken.
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
    return {};
}

QString AllBackupNamesTaken(const QString& fileName) {
    return QStringLiteral("every name from '%1.bak' to '%1.bak.%2' is taken")
        .arg(QFileInfo(fileName).fileName())
        .arg(BackupNames);
}

// Doesn't ask FreeBackupName first: the rename itself tests and takes the name in one step,
// leaving no gap for another process.
QString MoveToBackup(const QString& fileName, QString* errorText) {
    const QByteArray source = QFile::encodeName(fileName);
    for (int number = 1; number <= BackupNames; ++number) {
        const QString candidate = BackupName(fileName, number);
        const QByteArray target = QFile::encodeName(candidate);
        int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                                 RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link never replaces either
            // (and links a symbolic link itself, not what it points to).
            result = ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0);
            if (result == 0)
                ::unlink(source.constData());
        }
        if (result == 0) {
            SyncFolder(QFileInfo(fileName).absolutePath());
            return candidate;
        }
        // Only a taken name is worth another number; any other error ends the search.
        if (errno != EEXIST) {
            FailWithErrno(errorText, errno);
            return {};
        }
    }
    FailAllNamesTaken(errorText, fileName);
    return {};
}

QString CopyToBackup(const QString& fileName, QString* errorText) {
    QFile file(fileName);
    // O_NOFOLLOW makes the open fail when the file is a symbolic link, so a link's target is never
    // copied.
    const int descriptor =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        FailWithErrno(errorText, errno);
        if (descriptor >= 0)
            ::close(descriptor);
        return {};
    }
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Fail(errorText, file.errorString());
        return {};
    }
    file.close();
    const QString temporary = WriteTemporaryFileBeside(fileName, contents, errorText);
    if (temporary.isEmpty())
        return {};
    // A hard link gives the finished temporary file its backup name and fails if that name exists.
    // Removing the temporary name afterwards leaves the data under the backup name.
    const QByteArray source = QFile::encodeName(temporary);
    QString kept;
    // Starting with EEXIST lets the loop begin. It goes on only while names are taken, so EEXIST
    // at the end without a kept name means all hundred were in use.
    int error = EEXIST;
    for (int number = 1; number <= BackupNames && kept.isEmpty() && error == EEXIST; ++number) {
        const QString candidate = BackupName(fileName, number);
        if (::link(source.constData(), QFile::encodeName(candidate).constData()) == 0)
            kept = candidate;
        else
            error = errno;
    }
    ::unlink(source.constData());
    if (!kept.isEmpty()) {
        SyncFolder(QFileInfo(fileName).absolutePath());
        return kept;
    }
    if (error == EEXIST)
        FailAllNamesTaken(errorText, fileName);
    else
        FailWithErrno(errorText, error);
    return {};
}
