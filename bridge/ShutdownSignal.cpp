/*
 * A signal passes through in two steps: OnSignal writes its number into a pipe, then the event
 * loop wakes the notifier and ReadPipe emits it. The write end is at file scope because a handler
 * is given no object.
 */
#include "ShutdownSignal.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t WriteEnd = -1;
struct sigaction PreviousInterrupt {};
struct sigaction PreviousTerminate {};

void OnSignal(int signalNumber) {
    // The write may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(WriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

ShutdownSignal::ShutdownSignal(QObject* parent) : QObject(parent) {
    int ends[2];
    // Non-blocking, so that a full pipe cannot hang the handler, nor an empty one the event loop.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(Format("cannot create the signal pipe: %s", std::strerror(errno)));
    FReadEnd = ends[0];
    WriteEnd = ends[1];
    FNotifier = new QSocketNotifier(FReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this,
            [this] { platform::Guarded([this] { ReadPipe(); }); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &PreviousInterrupt) != 0 ||
        ::sigaction(SIGTERM, &action, &PreviousTerminate) != 0)
        throw Exception(Format("cannot handle SIGINT and SIGTERM: %s", std::strerror(errno)));
}

// The handlers go first, so that no signal writes to a closed descriptor, and the notifier goes
// before the descriptor it watches.
ShutdownSignal::~ShutdownSignal() {
    ::sigaction(SIGINT, &PreviousInterrupt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerminate, nullptr);
    delete FNotifier;
    ::close(FReadEnd);
    ::close(WriteEnd);
    WriteEnd = -1;
}

void ShutdownSignal::ReadPipe() {
    unsigned char bytes[16];
    // Signals that came together give one Requested with the latest number: bytes 2 and 15 emit
    // 15.
    const ssize_t count = ::read(FReadEnd, bytes, sizeof bytes);
    if (count > 0)
        emit Requested(bytes[count - 1]);
}
