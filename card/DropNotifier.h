#pragma once

#include <QSocketNotifier>

#include <memory>

// Stops and lets go of a socket notifier. It may be the one whose signal is being handled, so
// it is deleted once that is over, not at once.
inline void DropNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier.release()->deleteLater();
}
