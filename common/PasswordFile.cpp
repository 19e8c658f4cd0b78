#include "PasswordFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond the nine characters the card takes and any broker password, small enough that a
// wrong file name (a log, a device) fails fast instead of being read whole.
constexpr qsizetype MaximumPasswordFileSize = 4096;

using Kind = PasswordFileError::Kind;

class PasswordSource {
public:
    explicit PasswordSource(const QString& fileName)
        : FStandardInput(fileName == QLatin1String("-")),
          FShownName(FStandardInput ? std::string("standard input")
                                    : "'" + fileName.toStdString() + "'") {}

    [[noreturn]] void Fail(Kind kind, const std::string& message) const {
        throw PasswordFileError(kind, message);
    }
    [[noreturn]] void FailReading(int errorNumber) const {
        Fail(Kind::Unusable,
             "cannot read the password " + Described() + ": " + std::strerror(errorNumber));
    }
    [[noreturn]] void FailTooLong() const {
        Fail(Kind::Unusable, "the password " + Described() + " is too long (more than " +
                                 std::to_string(MaximumPasswordFileSize) + " bytes)");
    }
    [[noreturn]] void FailEmpty() const {
        Fail(Kind::Unusable, "the password " + Described() + " is empty");
    }

    // "file 'name'" or "from standard input", to follow "the password".
    std::string Described() const { return (FStandardInput ? "from " : "file ") + FShownName; }
    const std::string& ShownName() const { return FShownName; }
    bool StandardInput() const { return FStandardInput; }

private:
    bool FStandardInput;
    std::string FShownName;
};

// Closes the descriptor it was given, unless it is standard input.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : FDescriptor(descriptor) {}
    ~OpenFile() {
        if (FDescriptor > STDERR_FILENO)
            ::close(FDescriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Descriptor() const { return FDescriptor; }

private:
    int FDescriptor;
};

void WarnIfOthersCanRead(const PasswordSource& source, int descriptor,
                         const PasswordWarning& warn) {
    struct stat status {};
    if (source.StandardInput() || !warn || ::fstat(descriptor, &status) != 0)
        return;
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode))
        return;
    if ((status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return;
    warn(QStringLiteral("warning: the password file %1 can be read by other users (mode %2); "
                        "make it readable only by you: chmod 600 FILE")
             .arg(QString::fromStdString(source.ShownName()))
             .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

// Waits for data before every read, so neither a FIFO without a writer nor a quiet pipe on
// standard input holds the program past the deadline. Standard input stays in the mode it
// came in (its flags are shared with whoever else holds it); a read after poll() said
// "readable" does not block. For the first line only, one byte at a time, so that nothing
// behind it is taken.
QByteArray ReadUntilEnd(const PasswordSource& source, int descriptor,
                        const QDeadlineTimer& deadline, bool firstLineOnly) {
    QByteArray contents;
    char buffer[1024];
    const size_t chunk = firstLineOnly ? 1 : sizeof buffer;
    for (;;) {
        pollfd ready{descriptor, POLLIN, 0};
        const int count = ::poll(
            &ready, 1, deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            source.FailReading(errno);
        if (count == 0)
            source.Fail(Kind::TimedOut, "no password came from " + source.ShownName());
        const ssize_t got = ::read(descriptor, buffer, chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            source.FailReading(errno);
        if (got == 0)
            return contents;
        contents.append(buffer, got);
        if (contents.size() > MaximumPasswordFileSize)
            source.FailTooLong();
        if (firstLineOnly && contents.endsWith('\n'))
            return contents;
    }
}

} // namespace

QString PasswordFromFileContents(const QByteArray& contents) {
    QByteArray text = contents;
    if (text.endsWith("\r\n"))
        text.chop(2);
    else if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QString PasswordFromSource(const QByteArray& contents, const QString& fileName) {
    const PasswordSource source(fileName);
    if (contents.size() > MaximumPasswordFileSize)
        source.FailTooLong();
    const QString password = PasswordFromFileContents(contents);
    if (password.isEmpty())
        source.FailEmpty();
    return password;
}

QString ReadPasswordFile(const QString& fileName, const QDeadlineTimer& deadline,
                         const PasswordWarning& warn, StandardInputPart standardInput) {
    const PasswordSource source(fileName);
    // Non-blocking, or opening a FIFO would wait for a writer without any time limit.
    const int descriptor = source.StandardInput()
                               ? STDIN_FILENO
                               : ::open(fileName.toLocal8Bit().constData(),
                                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        source.FailReading(errno);
    const OpenFile file(descriptor);
    WarnIfOthersCanRead(source, descriptor, warn);
    // A person typing is not timed.
    const bool person = source.StandardInput() && ::isatty(STDIN_FILENO);
    const QByteArray contents = ReadUntilEnd(
        source, descriptor, person ? QDeadlineTimer(QDeadlineTimer::Forever) : deadline,
        source.StandardInput() && standardInput == StandardInputPart::FirstLine);
    return PasswordFromSource(contents, fileName);
}

QString ReadRegularPasswordFile(const QString& fileName, const PasswordWarning& warn) {
    const PasswordSource source(fileName);
    if (source.StandardInput())
        source.Fail(Kind::NotRegular, "the password cannot come from standard input here");
    // Non-blocking: opening a FIFO would otherwise wait for a writer.
    const int descriptor =
        ::open(fileName.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        source.FailReading(errno);
    const OpenFile file(descriptor);
    // Looked at on what was opened, so nothing can be put in its place in between.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        source.FailReading(errno);
    if (!S_ISREG(status.st_mode))
        source.Fail(Kind::NotRegular,
                    "the password file " + source.ShownName() + " is not a regular file");
    WarnIfOthersCanRead(source, descriptor, warn);
    // A regular file is always readable at once: the deadline is never waited for.
    const QByteArray contents =
        ReadUntilEnd(source, descriptor, QDeadlineTimer(QDeadlineTimer::Forever), false);
    return PasswordFromSource(contents, fileName);
}
