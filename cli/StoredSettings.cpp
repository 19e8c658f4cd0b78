/*
 * Works out the host, port, user name and password to connect with. ReadStoredSettings loads the
 * values from the settings store, and ResolveConnection merges them with the command line: a value
 * given there wins over the stored one, and the built-in default is used only when there are no
 * stored settings. NeedsStoredSettings tells whether the command line leaves a gap for the store
 * to fill. A damaged store, an empty stored host or a stored port out of range ends in an
 * exception.
 */
#include "StoredSettings.h"

#include "DataProtection.h"
#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "VM201.h"

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");
const QString DefaultHost = QStringLiteral("127.0.0.1");

} // namespace

StoredSettings ReadStoredSettings(const SettingsLocation& location) {
    TRegistryIniFile store(RootKey, location);
    // The store's own problem text tells what the window does about it (defaults, a backup at
    // the next save); vm201ctl uses no defaults in its place and never saves.
    if (!store.LoadProblem().isEmpty())
        throw Exception(QStringLiteral("the settings file '%1' cannot be read (%2)")
                            .arg(store.FileName(), store.DamageReason())
                            .toStdString());
    StoredSettings settings;
    settings.Host = store.ReadString(Section, QStringLiteral("Host"), DefaultHost);
    settings.Port = store.ReadInteger(Section, QStringLiteral("Port"), TVM201::DefaultPort);
    settings.UserName = store.ReadString(Section, QStringLiteral("UserName"), QString());
    // Unless SavePwd is on, Password stays unset, and ResolveConnection then takes none from the
    // store.
    if (store.ReadBool(Section, QStringLiteral("SavePwd"), false)) {
        const QString name = QStringLiteral("Pwd");
        // Older stores hold the password as plain text.
        if (store.GetDataType(Section, name) == TRegDataType::rdBinary) {
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(Section, name), location);
            settings.Password = recovered.Password;
            settings.PasswordProblem = recovered.Problem;
        } else
            settings.Password = store.ReadString(Section, name, QString());
    }
    return settings;
}

// One missing value is enough. Only presence is tested, so an empty user name on the command line
// counts as given.
bool NeedsStoredSettings(const CommandLine& commandLine) {
    return !commandLine.Host || !commandLine.Port || !commandLine.UserName;
}

ConnectionSettings ResolveConnection(const CommandLine& commandLine,
                                     const std::optional<StoredSettings>& stored,
                                     const std::optional<QString>& passwordFromFile,
                                     const WarningLine& warn) {
    ConnectionSettings settings;
    settings.Host = commandLine.Host ? *commandLine.Host : stored ? stored->Host : DefaultHost;
    settings.Port = commandLine.Port ? *commandLine.Port
                    : stored         ? stored->Port
                                     : TVM201::DefaultPort;
    // The command line's own values are checked when it is parsed; these came from the store.
    if (!commandLine.Host && settings.Host.isEmpty())
        throw Exception("the stored host name is empty");
    // A stored port of 0 or 70000 throws here, but only when the command line gave no port;
    // otherwise the stored one is not looked at.
    if (!commandLine.Port && (settings.Port < 1 || settings.Port > 65535))
        throw Exception(Format("the stored port %d is not a port number (1 to 65535)",
                               static_cast<int>(settings.Port)));
    settings.UserName = commandLine.UserName ? *commandLine.UserName
                        : stored             ? stored->UserName
                                             : QString();
    // A password from a file comes first. The stored one belongs to the stored user name and is
    // used only when the resolved name is the same: with "admin" stored and "guest" on the command
    // line, it is left out.
    if (passwordFromFile)
        settings.Password = *passwordFromFile;
    else if (stored && stored->Password && settings.UserName == stored->UserName) {
        settings.Password = *stored->Password;
        if (!stored->PasswordProblem.isEmpty() && warn)
            warn(QStringLiteral("vm201ctl: the saved password was not used: %1")
                     .arg(stored->PasswordProblem));
    }
    return settings;
}
