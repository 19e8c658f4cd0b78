#include "ConsoleInput.h"

#include "ExceptionHandler.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ConsoleInput::ConsoleInput(int fileDescriptor, QObject* parent)
    : QObject(parent), FFileDescriptor(fileDescriptor) {
    if (fcntl(FFileDescriptor, F_GETFD) == -1)
        return; // closed: nothing to read
    FNotifier = std::make_unique<QSocketNotifier>(FFileDescriptor, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this,
            [this] { platform::Guarded([this] { ReadAvailable(); }); });
}

void ConsoleInput::ReadAvailable() {
    char buffer[512];
    const ssize_t count = read(FFileDescriptor, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // End of the input, or an input we may not read (a terminal while in the background).
        Stop();
        return;
    }
    FPartialLine.append(buffer, count);
    qsizetype lineEnd;
    while ((lineEnd = FPartialLine.indexOf('\n')) >= 0) {
        const QByteArray line = FPartialLine.left(lineEnd);
        FPartialLine.remove(0, lineEnd + 1);
        if (FDiscardingLongLine)
            FDiscardingLongLine = false;
        else
            emit LineReceived(QString::fromUtf8(line).remove(QLatin1Char('\r')));
    }
    if (FPartialLine.size() > MaximumLineLength) {
        FPartialLine.clear();
        FDiscardingLongLine = true;
    }
}

// Disabled, not deleted: this runs inside the notifier's own signal.
void ConsoleInput::Stop() {
    FNotifier->setEnabled(false);
}
