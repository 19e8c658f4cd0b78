#include "ServiceNotifier.h"

#include <systemd/sd-daemon.h>

namespace {

// NOTIFY_SOCKET stays set (0): the service tells its state more than once. A failure to send
// is not the service's: it keeps running, as systemd's own daemons do.
void Notify(const char* state) {
    sd_notify(0, state);
}

} // namespace

void NotifyReady() {
    Notify("READY=1");
}

void NotifyReloading() {
    Notify("RELOADING=1");
}

void NotifyStopping() {
    Notify("STOPPING=1");
}
