#pragma once

#include <QByteArray>
#include <QString>

// The password is read from a file (or standard input) so that it never shows in the process
// list or the shell's history.

// The file's UTF-8 text without one trailing line end ("\n" or "\r\n"): what `echo` and
// editors add. Only one, so a password that really ends in a line break can still be given.
QString PasswordFromFileContents(const QByteArray& contents);

// Reads the file, or standard input for "-". Throws Exception naming the file when it cannot
// be read or is longer than any password could be.
QString ReadPasswordFile(const QString& fileName);
