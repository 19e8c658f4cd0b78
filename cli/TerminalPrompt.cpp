#include "TerminalPrompt.h"

#include "Exceptions.h"
#include "PasswordFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t CaughtSignal = 0;

void RecordSignal(int signalNumber) {
    CaughtSignal = signalNumber;
}

// While it lives, the signals that end a program interrupt the read (no SA_RESTART) instead
// of ending the program with echo still off.
class SignalsInterruptRead {
public:
    SignalsInterruptRead() {
        CaughtSignal = 0;
        struct sigaction action {};
        action.sa_handler = RecordSignal;
        sigemptyset(&action.sa_mask);
        for (size_t index = 0; index < Signals.size(); ++index)
            ::sigaction(Signals[index], &action, &FPrevious[index]);
    }
    ~SignalsInterruptRead() {
        for (size_t index = 0; index < Signals.size(); ++index)
            ::sigaction(Signals[index], &FPrevious[index], nullptr);
        // With the program's own handling back in place, the signal does what it would have.
        if (CaughtSignal != 0)
            ::raise(CaughtSignal);
    }
    SignalsInterruptRead(const SignalsInterruptRead&) = delete;
    SignalsInterruptRead& operator=(const SignalsInterruptRead&) = delete;

private:
    static constexpr std::array<int, 4> Signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, Signals.size()> FPrevious{};
};

class EchoOff {
public:
    EchoOff() {
        FTerminal = ::tcgetattr(STDIN_FILENO, &FSaved) == 0;
        if (!FTerminal)
            return;
        termios quiet = FSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (FTerminal)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios FSaved{};
    bool FTerminal = false;
};

} // namespace

QByteArray PromptWithoutEcho(const QString& prompt, qsizetype limit) {
    // Destroyed in reverse order: the echo comes back before a caught signal is raised again.
    const SignalsInterruptRead interruptible;
    const EchoOff echoOff;
    const QByteArray promptBytes = prompt.toUtf8();
    [[maybe_unused]] const ssize_t shown =
        ::write(STDERR_FILENO, promptBytes.constData(), static_cast<size_t>(promptBytes.size()));

    // Read to the line end even past the limit: what is left unread would go to the shell as
    // its next command line once the program ends. In canonical mode a read ends at the end
    // of a line.
    QByteArray line;
    bool lineEnded = false;
    char buffer[256];
    while (CaughtSignal == 0 && !lineEnded) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Exception(std::string("cannot read the password from the terminal: ") +
                            std::strerror(errno));
        if (got == 0)
            break;
        lineEnded = buffer[got - 1] == '\n';
        line.append(buffer, std::min<qsizetype>(got, limit + 1 - line.size()));
    }
    return line;
}

bool PasswordIsTyped(const QString& fileName) {
    return fileName == QLatin1String("-") && ::isatty(STDIN_FILENO);
}

QString ReadTypedPassword() {
    // Far beyond the nine characters the card takes; the rest of a longer line is read anyway.
    constexpr qsizetype Limit = 4096;
    return PasswordFromSource(PromptWithoutEcho(QStringLiteral("Password: "), Limit),
                              QStringLiteral("-"));
}
