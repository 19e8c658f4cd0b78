#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Small file-system helpers for data that only the current user may see. None of them writes
// through a symbolic link: a link in the place of a file is replaced or moved as a link.

// Creates the folder and any missing parents with mode 0700. When the folder exists already and
// is ours (a real folder owned by this user, not a symbolic link), it loses any group and other
// permission bits; folders above it are never changed. False when the path cannot be made a
// folder.
bool MakePrivateFolder(const QString& path);

// Writes data to a new file of mode 0600 beside fileName, under a unique hidden name, and
// flushes it to disk. Returns the new file's name; empty on failure, with errorText saying why
// (nothing is left behind then).
QString WriteTemporaryFileBeside(const QString& fileName, QByteArrayView data,
                                 QString* errorText = nullptr);

// Replaces the file's contents with data all at once: written to a new file beside it, flushed
// to disk, given mode 0600 and renamed over the old one (a symbolic link there is replaced, never
// followed), then the folder entry is flushed too. When anything fails the old file is left as
// it was; errorText then says why.
bool SavePrivateFile(const QString& fileName, const QByteArray& data, QString* errorText = nullptr);

// The first free name of the form "<file>.bak", "<file>.bak.2", "<file>.bak.3", ... for keeping
// a file that must not be overwritten. Empty when none of the first hundred is free.
QString FreeBackupName(const QString& fileName);
// Why no backup of the file can be kept when FreeBackupName finds none, in the words of the
// failure that keeping it would end with.
QString AllBackupNamesTaken(const QString& fileName);

// Moves the file (a symbolic link as the link itself) to the first free backup name; a name
// taken in the meantime is skipped, never replaced. Returns the backup's name; empty on failure,
// with errorText saying why.
QString MoveToBackup(const QString& fileName, QString* errorText = nullptr);

// Keeps a copy of the file's bytes (mode 0600) under the first free backup name and leaves the
// file itself in place. Returns the backup's name; empty on failure, with errorText saying why.
QString CopyToBackup(const QString& fileName, QString* errorText = nullptr);

// The folder entry of a rename or link is only durable once the folder is flushed as well.
void SyncFolder(const QString& folder);
