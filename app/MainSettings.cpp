/*
 * Moves the main window's settings between a TMainSettings record and one section of the store.
 * Loading checks numbers and switches as it goes and collects the damaged ones with their names;
 * those names can then be given to WriteMainSettingsValues, which stores just these values again
 * from the record. Saving the whole record leaves the password to the end, because protecting it
 * may fail and the other values should be stored by then.
 */
#include "MainSettings.h"

#include "Conversion.h"
#include "DataProtection.h"
#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "SavedConnection.h"
#include "StoredValues.h"

namespace {

const QString Section = QStringLiteral("VM201");

} // namespace

void ReadMainSettings(TRegistryIniFile& store, const SettingsLocation& location,
                      TMainSettings& settings, TMainSettingsProblems& problems) {
    // Where nothing usable is stored, value keeps what it held. The caller therefore decides the
    // fallback beforehand: OneRelay and SavePassword are set to false first, while AutoConnect and
    // AutoReconnect keep what the passed record contained.
    const auto readBool = [&](const QString& ident, bool& value) {
        QString problem;
        if (const auto stored = ReadCheckedBool(store, Section, ident, problem))
            value = *stored;
        if (!problem.isEmpty()) {
            problems.DamagedValues << problem;
            problems.DamagedNames << ident;
        }
    };
    // Unlike readBool this returns the optional, and each caller names its own fallback with
    // value_or.
    const auto readInteger = [&](const QString& ident, int32_t lowest, int32_t highest) {
        QString problem;
        const auto stored = ReadCheckedInteger(store, Section, ident, lowest, highest, problem);
        if (!problem.isEmpty()) {
            problems.DamagedValues << problem;
            problems.DamagedNames << ident;
        }
        return stored;
    };
    settings.Host = store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    // Goes through a number and back to text, so the record gets plain digits. A stored 70000 lies
    // outside 1 to 65535: it is noted as damaged and the default port is used.
    settings.Port = QString::number(
        readInteger(QStringLiteral("Port"), 1, 65535).value_or(TVM201::DefaultPort));
    readBool(QStringLiteral("AutoConnect"), settings.AutoConnect);
    settings.OneRelay = false;
    readBool(QStringLiteral("OneRelay"), settings.OneRelay);
    settings.Username = store.ReadString(Section, QStringLiteral("UserName"), QString());
    // Cleared first, so that a missing or damaged switch cannot leave an earlier true in place and
    // have the password read.
    settings.SavePassword = false;
    readBool(QStringLiteral("SavePwd"), settings.SavePassword);
    if (settings.SavePassword) {
        // The stored type tells the two forms apart: binary data is a protected password, anything
        // else is read as text.
        const QString name = QStringLiteral("Pwd");
        // Older stores hold the password as plain text; the next save protects it.
        if (store.GetDataType(Section, name) == TRegDataType::rdBinary) {
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(Section, name), location);
            settings.Password = recovered.Password;
            // A password that cannot be recovered is reported through problems, and the load goes
            // on with the values below.
            problems.Password = recovered.Problem;
        } else {
            settings.Password = store.ReadString(Section, name, QString());
        }
    }
    // Read after the older values, so that a damaged value here leaves them loaded.
    readBool(QStringLiteral("AutoReconnect"), settings.AutoReconnect);
    settings.ConnectionInUse =
        readInteger(QStringLiteral("Connection"), 0, SavedConnectionCount).value_or(0);
}

void WriteMainSettingsValues(TRegistryIniFile& store, const TMainSettings& settings,
                             const QStringList& names) {
    // The branches cover the names that ReadMainSettings can report through readBool and
    // readInteger; any other name is passed over silently. A new value read through either of them
    // needs a branch here, or its damaged form stays in the store.
    for (const QString& name : names) {
        if (name == QLatin1String("Port"))
            store.WriteInteger(Section, name, StrToInt(settings.Port.toStdString()));
        else if (name == QLatin1String("AutoConnect"))
            store.WriteBool(Section, name, settings.AutoConnect);
        else if (name == QLatin1String("OneRelay"))
            store.WriteBool(Section, name, settings.OneRelay);
        // Only the switch: a password stored beside it stays for the user to save again.
        else if (name == QLatin1String("SavePwd"))
            store.WriteBool(Section, name, settings.SavePassword);
        else if (name == QLatin1String("AutoReconnect"))
            store.WriteBool(Section, name, settings.AutoReconnect);
        else if (name == QLatin1String("Connection"))
            store.WriteInteger(Section, name, settings.ConnectionInUse);
    }
}

QString WriteMainSettings(TRegistryIniFile& store, const SettingsLocation& location,
                          const TMainSettings& settings) {
    store.WriteString(Section, QStringLiteral("Host"), settings.Host);
    store.WriteInteger(Section, QStringLiteral("Port"), StrToInt(settings.Port.toStdString()));
    store.WriteBool(Section, QStringLiteral("AutoConnect"), settings.AutoConnect);
    store.WriteBool(Section, QStringLiteral("OneRelay"), settings.OneRelay);
    store.WriteString(Section, QStringLiteral("UserName"), settings.Username);
    store.WriteBool(Section, QStringLiteral("SavePwd"), settings.SavePassword);
    store.WriteBool(Section, QStringLiteral("AutoReconnect"), settings.AutoReconnect);
    store.WriteInteger(Section, QStringLiteral("Connection"), settings.ConnectionInUse);
    QString protectionProblem;
    if (settings.SavePassword) {
        QByteArray protectedPassword;
        try {
            // Done before the stored password is touched. Should this fail, the message is kept
            // for the return value and the code falls through to the blanking at the end.
            protectedPassword = ProtectPassword(settings.Password, location);
        } catch (const Exception& error) {
            protectionProblem = QString::fromStdString(error.Message());
        }
        if (protectionProblem.isEmpty()) {
            store.WriteBinaryData(Section, QStringLiteral("Pwd"), protectedPassword);
            return {};
        }
    }
    // Reached when the password is not to be saved and when it could not be protected. Either way
    // it overwrites what an earlier save left there, and as text, so the next load takes the plain
    // branch and gets an empty password.
    store.WriteString(Section, QStringLiteral("Pwd"), QString());
    return protectionProblem;
}
