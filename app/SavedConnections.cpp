#include "SavedConnections.h"

#include "DataProtection.h"
#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "StoredValues.h"

#include <functional>

namespace {

const QString Name = QStringLiteral("Name");
const QString Host = QStringLiteral("Host");
const QString Port = QStringLiteral("Port");
const QString OneRelay = QStringLiteral("OneRelay");
const QString Active = QStringLiteral("Active");
const QString UserName = QStringLiteral("UserName");
const QString SavePwd = QStringLiteral("SavePwd");
const QString Pwd = QStringLiteral("Pwd");

// Reads one value; a value the store cannot read leaves the default in place and is noted, so
// that one damaged value costs nothing else.
class ConnectionReader {
public:
    ConnectionReader(TRegistryIniFile& store, int number, QStringList& problems)
        : FStore(store), FNumber(number), FSection(SavedConnectionSection(number)),
          FProblems(problems) {}

    void Read(const std::function<void()>& read) {
        try {
            read();
        } catch (const Exception& error) {
            Note(QString::fromStdString(error.Message()));
        }
    }

    // A switch: a damaged one is noted and keeps value's default.
    void ReadBool(const QString& ident, bool& value) {
        Read([&] {
            QString problem;
            if (const auto stored = ReadCheckedBool(FStore, FSection, ident, problem))
                value = *stored;
            Note(problem);
        });
    }

    void Note(const QString& problem) {
        if (!problem.isEmpty())
            FProblems << QStringLiteral("Connection %1: %2").arg(FNumber).arg(problem);
    }

    TRegistryIniFile& Store() { return FStore; }
    const QString& Section() const { return FSection; }

private:
    TRegistryIniFile& FStore;
    int FNumber;
    QString FSection;
    QStringList& FProblems;
};

TSavedConnection LoadConnection(TRegistryIniFile& store, int number,
                                const SettingsLocation& location, QStringList& problems) {
    TSavedConnection saved = DefaultSavedConnection(number);
    TVMConnection& connection = saved.Connection;
    ConnectionReader reader(store, number, problems);
    const QString& section = reader.Section();
    reader.Read(
        [&] { connection.Hostname = store.ReadString(section, Name, connection.Hostname); });
    reader.Read([&] { connection.Host = store.ReadString(section, Host, connection.Host); });
    reader.Read([&] {
        // The menu connects to it and the dialog would refuse it: such a port is no use.
        QString problem;
        if (const auto port = ReadCheckedInteger(store, section, Port, 1, 65535, problem))
            connection.Port = static_cast<uint32_t>(*port);
        reader.Note(problem);
    });
    reader.ReadBool(OneRelay, connection.OneRelay);
    reader.ReadBool(Active, saved.Active);
    reader.Read([&] { saved.UserName = store.ReadString(section, UserName, QString()); });
    reader.ReadBool(SavePwd, saved.SavePassword);
    if (saved.SavePassword)
        reader.Read([&] {
            // A string holds the password as plain text, as older stores of the main one do.
            if (store.GetDataType(section, Pwd) != TRegDataType::rdBinary) {
                saved.Password = store.ReadString(section, Pwd, QString());
                return;
            }
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(section, Pwd), location);
            saved.Password = recovered.Password;
            if (!recovered.Problem.isEmpty())
                reader.Note(
                    QStringLiteral("the saved password was not used: %1").arg(recovered.Problem));
        });
    return saved;
}

} // namespace

QString SavedConnectionSection(int number) {
    return QStringLiteral("VM201\\Connections\\") + QString::number(number);
}

TSavedConnectionsLoad LoadSavedConnections(TRegistryIniFile& store,
                                           const SettingsLocation& location) {
    TSavedConnectionsLoad load;
    for (int number = 1; number <= SavedConnectionCount; ++number)
        load.Connections[static_cast<size_t>(number - 1)] =
            LoadConnection(store, number, location, load.Problems);
    return load;
}

void SaveSavedConnections(TRegistryIniFile& store, const TSavedConnections& connections) {
    for (int number = 1; number <= SavedConnectionCount; ++number) {
        const TSavedConnection& saved = connections[static_cast<size_t>(number - 1)];
        const QString section = SavedConnectionSection(number);
        store.WriteString(section, Name, saved.Connection.Hostname);
        store.WriteString(section, Host, saved.Connection.Host);
        store.WriteInteger(section, Port, static_cast<int32_t>(saved.Connection.Port));
        store.WriteBool(section, OneRelay, saved.Connection.OneRelay);
        store.WriteBool(section, Active, saved.Active);
    }
}

QString SaveSavedConnectionCredentials(TRegistryIniFile& store, int number,
                                       const TSavedConnection& connection,
                                       const SettingsLocation& location) {
    const QString section = SavedConnectionSection(number);
    store.WriteString(section, UserName, connection.UserName);
    store.WriteBool(section, SavePwd, connection.SavePassword);
    QString problem;
    if (connection.SavePassword) {
        QByteArray protectedPassword;
        try {
            protectedPassword = ProtectPassword(connection.Password, location);
        } catch (const Exception& error) {
            problem = QString::fromStdString(error.Message());
        }
        if (problem.isEmpty()) {
            store.WriteBinaryData(section, Pwd, protectedPassword);
            return problem;
        }
    }
    store.WriteString(section, Pwd, QString());
    return problem;
}
