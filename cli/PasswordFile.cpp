#include "PasswordFile.h"

#include "TerminalPrompt.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond the nine characters the card takes, small enough that a wrong file name
// (a log, a device) fails fast instead of being read whole.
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
             "cannot read the password from " + FShownName + ": " + std::strerror(errorNumber));
    }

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
// "readable" does not block.
QByteArray ReadUntilEnd(const PasswordSource& source, int descriptor,
                        const QDeadlineTimer& deadline) {
    QByteArray contents;
    char buffer[1024];
    for (;;) {
        pollfd ready{descriptor, POLLIN, 0};
        const int count =
            ::poll(&ready, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            source.FailReading(errno);
        if (count == 0)
            source.Fail(Kind::TimedOut, "no password came from " + source.ShownName());
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            source.FailReading(errno);
        if (got == 0)
            return contents;
        contents.append(buffer, got);
        if (contents.size() > MaximumPasswordFileSize)
            source.Fail(Kind::Unusable, "the password in " + source.ShownName() + " is too long");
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

bool PasswordIsTyped(const QString& fileName) {
    return fileName == QLatin1String("-") && ::isatty(STDIN_FILENO);
}

QString ReadPasswordFile(const QString& fileName, const QDeadlineTimer& deadline,
                         const PasswordWarning& warn) {
    const PasswordSource source(fileName);
    QString password;
    if (PasswordIsTyped(fileName)) {
        const QByteArray line =
            PromptWithoutEcho(QStringLiteral("Password: "), MaximumPasswordFileSize);
        if (line.size() > MaximumPasswordFileSize)
            source.Fail(Kind::Unusable, "the password typed is too long");
        password = PasswordFromFileContents(line);
    } else {
        // Non-blocking, or opening a FIFO would wait for a writer without any time limit.
        const int descriptor = source.StandardInput()
                                   ? STDIN_FILENO
                                   : ::open(fileName.toLocal8Bit().constData(),
                                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0)
            source.FailReading(errno);
        const OpenFile file(descriptor);
        WarnIfOthersCanRead(source, descriptor, warn);
        password = PasswordFromFileContents(ReadUntilEnd(source, descriptor, deadline));
    }
    if (password.isEmpty())
        source.Fail(Kind::Unusable, "the password " +
                                        std::string(source.StandardInput() ? "from " : "file ") +
                                        source.ShownName() + " is empty");
    return password;
}
