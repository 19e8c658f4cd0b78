#pragma once

#include "CommandLine.h"
#include "SettingsLocation.h"
#include "StandardStreams.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The connection settings that the Relvane window stores, read with the window's rules and
// defaults. Read only: vm201ctl never writes the store.
struct StoredSettings {
    QString Host;
    int32_t Port = 0;
    QString UserName;
    // Set only when the window was told to save the password.
    std::optional<QString> Password;
    // Why the saved password could not be recovered (then Password holds the empty text).
    QString PasswordProblem;
};

// Throws Exception when the store's file is damaged or a value has the wrong kind: then it is
// unknown which card is meant, and guessing could switch the relays of another one.
StoredSettings ReadStoredSettings(const SettingsLocation& location);

// Where the card is and how to sign in to it.
struct ConnectionSettings {
    QString Host;
    int32_t Port = 0;
    QString UserName;
    QString Password;

    // Both are needed to sign in, as in the window's sign-in dialog.
    bool HasCredentials() const { return !UserName.isEmpty() && !Password.isEmpty(); }
};

// Whether anything the command needs has to come from the store. A password from a file
// never does; without one, the saved password belongs to the stored user name.
bool NeedsStoredSettings(const CommandLine& commandLine);

// The command line wins over the store. The stored password goes only with the stored user
// name: another --user does not get it. passwordFromFile is the --password-file text. When the
// stored password would be used but could not be recovered, warn gets one line saying why, so
// "no password was given" later does not leave the user guessing.
// Throws Exception when a stored value it takes cannot be used (an empty host, a port out of
// range): like a damaged store, that is the caller's to fix.
using WarningLine = std::function<void(const QString&)>;
ConnectionSettings ResolveConnection(const CommandLine& commandLine,
                                     const std::optional<StoredSettings>& stored,
                                     const std::optional<QString>& passwordFromFile,
                                     const WarningLine& warn = WriteErrorLine);
