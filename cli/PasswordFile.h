#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

// The password is read from a file (or standard input) so that it never shows in the process
// list or the shell's history.

// Why a password could not be had. The message names the file.
class PasswordFileError : public Exception {
public:
    enum class Kind {
        Unusable, // missing, unreadable, empty or too long: the caller's to fix
        TimedOut  // nothing (or no end) came before the deadline, as from a FIFO nobody writes
    };
    PasswordFileError(Kind kind, const std::string& message) : Exception(message), FKind(kind) {}
    Kind What() const { return FKind; }

private:
    Kind FKind;
};

// The file's UTF-8 text without one trailing line end ("\n" or "\r\n"): what `echo` and
// editors add. Only one, so a password that really ends in a line break can still be given.
QString PasswordFromFileContents(const QByteArray& contents);

// Whether "-" means a person at a terminal, who is prompted instead.
bool PasswordIsTyped(const QString& fileName);

using PasswordWarning = std::function<void(const QString& line)>;

// Reads the password from the file, or from standard input for "-". On a terminal that is one
// line typed at a "Password: " prompt on standard error, with echo off, and waits as long as
// the person needs. Anything else is waited for only until the deadline: a file (a FIFO too)
// is opened without blocking and polled, so a FIFO nobody writes to cannot hold the program.
// warn gets one line when the file can be read by other users than its owner; the password is
// used all the same. Throws PasswordFileError.
QString ReadPasswordFile(const QString& fileName,
                         const QDeadlineTimer& deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                         const PasswordWarning& warn = {});
