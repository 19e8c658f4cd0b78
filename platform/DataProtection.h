#pragma once

#include "SettingsLocation.h"

#include <QByteArray>
#include <QString>

// Protects the stored password so that only the same user on the same machine can recover it.
//
// The secret is a random 32-byte key made on first use at <DataDir>/relvane/key (mode 0600,
// folder 0700), mixed with this machine's identity through a keyed hash, so a settings file
// copied together with the key file does not open elsewhere. The protected form is opaque,
// versioned binary: a version byte, a 24-byte nonce and the XChaCha20-Poly1305 encryption of
// the password's UTF-16LE text.
//
// A key file that is not a regular file of exactly 32 bytes owned by the user with no group or
// other permission bits is unusable: unprotecting with it yields the empty password (and says
// why), and protecting replaces it with a new key (whatever it protected could not be recovered
// anyway). Several programs may protect at once: a new key is linked into place only when
// complete and never over another one, and replacing an unusable key takes a lock on its folder,
// so every program ends up with the key that stays.

// This machine's identity: /etc/machine-id, else /var/lib/dbus/machine-id; empty when neither
// can be read, and the key file alone then binds the password.
QByteArray MachineIdentity();

// Empty when the location has no DataDir.
QString ProtectionKeyFileName(const SettingsLocation& location);

// Throws Exception "Failed to protect the password" (with the reason) when no usable key can
// be had, rather than storing something that would silently lose the password.
QByteArray ProtectPassword(const QString& password, const SettingsLocation& location,
                           const QByteArray& machineIdentity = MachineIdentity());

struct RecoveredPassword {
    // Empty when it did not open.
    QString Password;
    // Why it did not open, for the user (for example "the key file '...' is missing"); empty
    // when it did.
    QString Problem;
};

// The empty password with the reason for anything that does not open: damaged, truncated or
// foreign data, another key or machine, a missing or unusable key file. Never creates a key.
RecoveredPassword RecoverPassword(const QByteArray& protectedData, const SettingsLocation& location,
                                  const QByteArray& machineIdentity = MachineIdentity());

// The empty password for anything that does not open: damaged, truncated or foreign data,
// another key or machine, a missing or unusable key file. Never creates a key.
QString UnprotectPassword(const QByteArray& protectedData, const SettingsLocation& location,
                          const QByteArray& machineIdentity = MachineIdentity());
