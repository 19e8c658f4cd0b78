#pragma once

// Tells systemd where the service stands (the unit is of Type=notify), so that "systemctl
// start" and "systemctl reload" end only once the configuration was read, and fail when it
// could not be. Outside systemd (NOTIFY_SOCKET unset) each call does nothing.

// The configuration is read and the bridge runs; sent again when a reload is over.
void NotifyReady();
// A SIGHUP's reading of the configuration begins.
void NotifyReloading();
// The shutdown begins: offline is being published.
void NotifyStopping();
