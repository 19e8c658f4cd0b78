#pragma once

#include "CommandLine.h"
#include "Commands.h"

#include <QString>

// The whole program's help: usage, commands, options and exit statuses.
QString ProgramHelp();
// One command's usage line and description, then the options.
QString CommandHelp(Command command);
// "vm201ctl 1.3"
QString VersionText();
// The one line for standard error: the mistake and where to read more.
QString UsageErrorLine(const UsageError& error);
