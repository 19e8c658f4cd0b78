/*
 * Carries SIGINT and SIGTERM from the signal handler through a pipe to a notifier on the event
 * loop, which runs the given action there. The pipe is file-wide because the handler receives only
 * the signal number.
 */
#include "SignalQuit.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
struct sigaction PreviousInterrupt {};
struct sigaction PreviousTerminate {};

void WriteSignalByte(int) {
    // The signal may land between a failed call and its check of errno, which must not see a value
    // left by this write.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalQuit::SignalQuit(std::function<void()> onSignal) : FOnSignal(std::move(onSignal)) {
    // Non-blocking at both ends: the handler must not stall on a full pipe, and the draining loop
    // must end once the pipe is empty.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception("cannot set up the signal handling");
    FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
        platform::Guarded([this] {
            char bytes[16];
            // Emptying the pipe turns several waiting signals into one call.
            while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (FOnSignal)
                FOnSignal();
        });
    });
    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &PreviousInterrupt);
    ::sigaction(SIGTERM, &action, &PreviousTerminate);
}

// The previous handlers go back first, so that no signal writes to a closed pipe.
SignalQuit::~SignalQuit() {
    ::sigaction(SIGINT, &PreviousInterrupt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerminate, nullptr);
    FNotifier.reset();
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
}
