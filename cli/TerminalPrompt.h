#pragma once

#include <QByteArray>
#include <QString>

// Shows the prompt on standard error and reads one line from the terminal on standard input
// with echo off; only the line end is echoed, so what follows starts on a new line. Returns
// the bytes up to and including the line end (none at end of input), at most limit + 1 of
// them: limit + 1 means the line was longer than limit. The whole line is read either way.
//
// The terminal gets its settings back before this returns, also when SIGINT, SIGTERM, SIGHUP
// or SIGQUIT arrives while it waits: the signal then takes its usual course. Throws Exception
// when the terminal cannot be read.
QByteArray PromptWithoutEcho(const QString& prompt, qsizetype limit);

// Whether the password file "-" means a person at a terminal, who is prompted instead.
bool PasswordIsTyped(const QString& fileName);

// One line typed at a "Password: " prompt with echo off, as long as the person needs. Throws
// PasswordFileError when it is empty or far too long, Exception when the terminal fails.
QString ReadTypedPassword();
