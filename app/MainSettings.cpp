#include "MainSettings.h"

#include "Conversion.h"
#include "DataProtection.h"
#include "Exceptions.h"
#include "RegistryIniFile.h"

namespace {

const QString Section = QStringLiteral("VM201");

} // namespace

void ReadMainSettings(TRegistryIniFile& store, const SettingsLocation& location,
                      TMainSettings& settings, QString& passwordProblem) {
    settings.Host = store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    settings.Port =
        QString::number(store.ReadInteger(Section, QStringLiteral("Port"), TVM201::DefaultPort));
    settings.AutoConnect =
        store.ReadBool(Section, QStringLiteral("AutoConnect"), settings.AutoConnect);
    settings.OneRelay = store.ReadBool(Section, QStringLiteral("OneRelay"), false);
    settings.Username = store.ReadString(Section, QStringLiteral("UserName"), QString());
    settings.SavePassword = store.ReadBool(Section, QStringLiteral("SavePwd"), false);
    if (settings.SavePassword) {
        const QString name = QStringLiteral("Pwd");
        // Older stores hold the password as plain text; the next save protects it.
        if (store.GetDataType(Section, name) == TRegDataType::rdBinary) {
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(Section, name), location);
            settings.Password = recovered.Password;
            passwordProblem = recovered.Problem;
        } else {
            settings.Password = store.ReadString(Section, name, QString());
        }
    }
    // Read last, so that a damaged value here leaves every other setting loaded.
    settings.AutoReconnect =
        store.ReadBool(Section, QStringLiteral("AutoReconnect"), settings.AutoReconnect);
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
    QString protectionProblem;
    if (settings.SavePassword) {
        QByteArray protectedPassword;
        try {
            protectedPassword = ProtectPassword(settings.Password, location);
        } catch (const Exception& error) {
            protectionProblem = QString::fromStdString(error.Message());
        }
        if (protectionProblem.isEmpty()) {
            store.WriteBinaryData(Section, QStringLiteral("Pwd"), protectedPassword);
            return {};
        }
    }
    store.WriteString(Section, QStringLiteral("Pwd"), QString());
    return protectionProblem;
}
