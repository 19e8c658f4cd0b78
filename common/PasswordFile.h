#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <functional>

// The password is read from a file (or standard input) so that it never shows in the process
// list, a shell's history or a configuration file.

// How long vm201-mqtt and vm201-sim wait for a password that does not come at once (a FIFO,
// a pipe): long enough for a writer that is starting up, short enough that a FIFO nobody
// writes ends the program with a message instead of holding it silently.
constexpr std::chrono::seconds PasswordWait{5};

// Why a password could not be had. The message names the file, never its contents.
class PasswordFileError : public Exception {
public:
    enum class Kind {
        Unusable,  // missing, unreadable, empty or too long: the caller's to fix
        TimedOut,  // nothing (or no end) came before the deadline, as from a FIFO nobody writes
        NotRegular // a FIFO, a socket or a device where only a regular file will do
    };
    PasswordFileError(Kind kind, const std::string& message) : Exception(message), FKind(kind) {}
    Kind What() const { return FKind; }

private:
    Kind FKind;
};

// What a program takes from standard input ("-").
enum class StandardInputPart {
    All,      // everything up to its end
    FirstLine // only the first line, read byte by byte: the lines behind it stay unread
};

using PasswordWarning = std::function<void(const QString& line)>;

// The file's UTF-8 text without one trailing line end ("\n" or "\r\n"): what `echo` and
// editors add. Only one, so a password that really ends in a line break can still be given.
QString PasswordFromFileContents(const QByteArray& contents);

// PasswordFromFileContents, refusing an empty password (a mistake in the file, never meant):
// fileName names the source in the message, "-" for standard input.
QString PasswordFromSource(const QByteArray& contents, const QString& fileName);

// Reads the password from the file, or from standard input for "-". The file (a FIFO too) is
// opened without blocking and polled, so nothing holds the program past the deadline; a
// terminal on standard input is waited for as long as the person needs. warn gets one line
// when the file can be read by other users than its owner; the password is used all the same.
// Throws PasswordFileError; the time-out's message leaves the time to the caller to add.
QString ReadPasswordFile(const QString& fileName, const QDeadlineTimer& deadline,
                         const PasswordWarning& warn = {},
                         StandardInputPart standardInput = StandardInputPart::All);

// Reads the password from a regular file at once, for a program whose event loop is already
// running: anything else (a FIFO, a socket, a device, standard input) could make it wait, and
// is refused with Kind::NotRegular without being read.
QString ReadRegularPasswordFile(const QString& fileName, const PasswordWarning& warn = {});
