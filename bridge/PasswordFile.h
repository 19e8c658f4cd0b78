#pragma once

#include <QString>

// The password in a file, so that it never shows in the process list, a shell's history or
// the configuration file itself: the file's UTF-8 text without one trailing line end ("\n"
// or "\r\n", what echo and editors add). Throws Exception naming the file (never its
// contents) when it cannot be read or is far too long for a password.
QString ReadPasswordFile(const QString& fileName);
