/*
 * Calls back at most once, from the event loop, when the last reader of the pipe on standard
 * output has gone; for anything but a write-only pipe it sets up nothing and never calls.
 */
#include "OutputReaderWatch.h"

#include "ExceptionHandler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pipe open for reading and writing is turned down: it would count as its own reader.
bool IsWriteOnlyPipe(int descriptor) {
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    return ::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode) && flags >= 0 &&
           (flags & O_ACCMODE) == O_WRONLY;
}

bool ReaderGone(int descriptor) {
    // No events are requested because poll() reports POLLERR and POLLHUP regardless; the zero
    // time-out keeps it from waiting.
    pollfd output{descriptor, 0, 0};
    return ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace

OutputReaderWatch::OutputReaderWatch(std::function<void()> onReaderGone)
    : FOnReaderGone(std::move(onReaderGone)) {
    if (!IsWriteOnlyPipe(STDOUT_FILENO))
        return;
    FNotifier = std::make_unique<QSocketNotifier>(STDOUT_FILENO, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
        platform::Guarded([this] {
            // Either way it has said what it can: a notifier left on would fire for ever.
            FNotifier->setEnabled(false);
            if (ReaderGone(STDOUT_FILENO) && FOnReaderGone)
                FOnReaderGone();
        });
    });
}
