#pragma once

#include <QByteArray>
#include <QString>

// Small file-system helpers for data that only the current user may see.

// Creates the folder and any missing parents with mode 0700. Folders that exist already keep
// their mode. False when the path cannot be made a folder.
bool MakePrivateFolder(const QString& path);

// Replaces the file's contents with data all at once: written to a new file beside it, flushed
// to disk, given mode 0600 and renamed over the old one, then the folder entry is flushed too.
// When anything fails the old file is left as it was; errorText then says why.
bool SavePrivateFile(const QString& fileName, const QByteArray& data, QString* errorText = nullptr);

// The first free name of the form "<file>.bak", "<file>.bak.2", "<file>.bak.3", ... for keeping
// a file that must not be overwritten. Empty when none of the first hundred is free.
QString FreeBackupName(const QString& fileName);
