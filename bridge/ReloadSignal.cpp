/*
 * Brings SIGHUP to the event loop through a pipe, as a signal handler may do very little itself.
 * The write end and the previous handler are at file scope because the handler is given no object,
 * which is why there can be one instance at a time. The pipe exists before the handler is
 * installed, and the old handler is back before the pipe is closed.
 */
#include "ReloadSignal.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t ReloadWriteEnd = -1;
struct sigaction PreviousHangUp {};

void OnHangUp(int) {
    // The interrupted code may be about to read errno, which the write can change.
    const int savedErrno = errno;
    const unsigned char byte = 1;
    // A full pipe already holds a request; several quick ones are one reload.
    [[maybe_unused]] const ssize_t written = ::write(ReloadWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

ReloadSignal::ReloadSignal(QObject* parent) : QObject(parent) {
    int ends[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the loop in
    // ReadPipe must end when it is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(Format("cannot create the reload pipe: %s", std::strerror(errno)));
    FReadEnd = ends[0];
    ReloadWriteEnd = ends[1];
    FNotifier = new QSocketNotifier(FReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this,
            [this] { platform::Guarded([this] { ReadPipe(); }); });

    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGHUP, &action, &PreviousHangUp) != 0)
        throw Exception(Format("cannot handle SIGHUP: %s", std::strerror(errno)));
}

ReloadSignal::~ReloadSignal() {
    ::sigaction(SIGHUP, &PreviousHangUp, nullptr);
    // The notifier has to go while its descriptor is still open.
    delete FNotifier;
    ::close(FReadEnd);
    ::close(ReloadWriteEnd);
    ReloadWriteEnd = -1;
}

void ReloadSignal::ReadPipe() {
    unsigned char bytes[16];
    // Everything that is there: the requests that came meanwhile are served by this one reload.
    ssize_t count = 0;
    bool any = false;
    while ((count = ::read(FReadEnd, bytes, sizeof bytes)) > 0)
        any = true;
    if (any)
        emit Requested();
}
