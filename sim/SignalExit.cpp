/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop through a pipe. OnSignal()
 * writes the signal number as one byte, the notifier wakes ReadPipe(), and that emits Requested
 * for each byte read.
 */
#include "SignalExit.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t WriteEnd = -1;
constexpr int HandledSignals[] = {SIGINT, SIGTERM};

void OnSignal(int signalNumber) {
    // The handler can interrupt code that is about to look at errno, which write() may change.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = write(WriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalExit::SignalExit(QObject* parent) : QObject(parent) {
    int ends[2];
    // Non-blocking, so that a full pipe cannot hang the handler.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(Format("Cannot create the signal pipe: %s", std::strerror(errno)));
    FReadEnd = ends[0];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    WriteEnd = ends[1];

    FNotifier = std::make_unique<QSocketNotifier>(FReadEnd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this,
            [this] { platform::Guarded([this] { ReadPipe(); }); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0)
            throw Exception(
                Format("Cannot handle signal %d: %s", signalNumber, std::strerror(errno)));
    }
}

SignalExit::~SignalExit() {
    // The handlers go first; otherwise a late signal would write to a closed descriptor.
    for (int signalNumber : HandledSignals)
        std::signal(signalNumber, SIG_DFL);
    FNotifier.reset();
    close(FReadEnd);
    close(WriteEnd);
    WriteEnd = -1;
}

void SignalExit::ReadPipe() {
    unsigned char bytes[16];
    const ssize_t count = read(FReadEnd, bytes, sizeof bytes);
    // A failed read gives -1 and the loop does not run.
    for (ssize_t index = 0; index < count; ++index)
        emit Requested(bytes[index]);
}
