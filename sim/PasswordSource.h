#pragma once

#include <QString>

// The password given with --password-file: the file's contents, or with "-" the first line of
// standard input (the lines behind it stay there for the console commands). One trailing line
// end is removed. Throws Exception when it cannot be read, is empty or is unreasonably long.
QString ReadPassword(const QString& source);
