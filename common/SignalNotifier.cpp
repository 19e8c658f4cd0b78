#include "SignalNotifier.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler's only state: where to write. -1 while no instance exists.
volatile sig_atomic_t WriteEnd = -1;

void WriteSignalNumber(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe holds more than any caller will read before acting; losing this one matters
    // less than blocking inside a handler.
    [[maybe_unused]] const ssize_t written = ::write(WriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalNotifier::SignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    if (WriteEnd != -1)
        throw Exception("cannot handle signals twice at once");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(Format("cannot create the signal pipe: %s", std::strerror(errno)));
    FReadEnd = ends[0];
    FWriteEnd = ends[1];
    WriteEnd = FWriteEnd;
    FNotifier = new QSocketNotifier(FReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this,
            [this] { platform::Guarded([this] { ReadPipe(); }); });

    struct sigaction action {};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : signalNumbers) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, &action, &previous) != 0) {
            const int error = errno;
            // The destructor does not run for a constructor that throws.
            Release();
            throw Exception(Format("cannot handle signal %d (%s): %s", signalNumber,
                                   strsignal(signalNumber), std::strerror(error)));
        }
        FPrevious.emplace_back(signalNumber, previous);
    }
}

SignalNotifier::~SignalNotifier() {
    Release();
}

void SignalNotifier::Release() {
    // The handlers go first, so none writes into a pipe that is closed (or reused).
    // Putting back a handler that sigaction gave us cannot fail for a signal it accepted.
    for (auto it = FPrevious.rbegin(); it != FPrevious.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    FPrevious.clear();
    delete FNotifier;
    FNotifier = nullptr;
    WriteEnd = -1;
    ::close(FReadEnd);
    ::close(FWriteEnd);
    FReadEnd = FWriteEnd = -1;
}

void SignalNotifier::ReadPipe() {
    // All of it before anyone is told: a receiver may well end the loop.
    std::vector<int> arrived;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(FReadEnd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        arrived.insert(arrived.end(), bytes, bytes + count);
    }
    for (const int signalNumber : arrived)
        emit Received(signalNumber);
}
