/*
 * Moves the saved connections between the settings store and memory. Loading starts each
 * connection from its defaults, reads it value by value and gathers in the load both the problem
 * lines and the names of the values to rewrite. The rewriting is a separate call that takes that
 * same load, so loading itself writes nothing through the store. Saving is split too: place and
 * options go out in one call for all connections, the sign-in in another for a single one.
 * Connection numbers run from 1 here, array slots from 0.
 */
#include "SavedConnections.h"

#include "DataProtection.h"
#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "StoredValues.h"

#include <functional>

namespace {

// These names are the value names in the store and also the idents kept in Damaged, which
// WriteDamagedSavedConnectionValues compares with them. A new value needs a branch there too, or
// its damage is noted but not written back.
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
    // The store and the load are held by reference and must outlive the reader, which
    // LoadConnection keeps only for its own run.
    ConnectionReader(TRegistryIniFile& store, int number, TSavedConnectionsLoad& load)
        : FStore(store), FNumber(number), FSection(SavedConnectionSection(number)), FLoad(load) {}

    // Reads the value ident.
    void Read(const QString& ident, const std::function<void()>& read) {
        // The callback assigns its field from the result of the read, so when the read throws, the
        // assignment does not happen and the field keeps its default.
        try {
            read();
        } catch (const Exception& error) {
            Note(ident, QString::fromStdString(error.Message()));
        }
    }

    // A switch: a damaged one is noted and keeps value's default.
    void ReadBool(const QString& ident, bool& value) {
        Read(ident, [&] {
            QString problem;
            if (const auto stored = ReadCheckedBool(FStore, FSection, ident, problem))
                value = *stored;
            // After a good read the problem is empty and Note does nothing, so this needs no else.
            Note(ident, problem);
        });
    }

    // ident: the value to write back with its default; empty for one to leave as it is.
    void Note(const QString& ident, const QString& problem) {
        if (problem.isEmpty())
            return;
        // The problem goes in last, so a "%1" inside its own text is not taken for a place to
        // fill.
        FLoad.Problems << QStringLiteral("Connection %1: %2").arg(FNumber).arg(problem);
        if (!ident.isEmpty())
            FLoad.Damaged.append({FNumber, ident});
    }

    TRegistryIniFile& Store() { return FStore; }
    const QString& Section() const { return FSection; }

private:
    TRegistryIniFile& FStore;
    int FNumber;
    QString FSection;
    TSavedConnectionsLoad& FLoad;
};

TSavedConnection LoadConnection(TRegistryIniFile& store, int number,
                                const SettingsLocation& location, TSavedConnectionsLoad& load) {
    // Each field already holds its default when it is read, and the string reads pass that same
    // field as the fallback.
    TSavedConnection saved = DefaultSavedConnection(number);
    TVMConnection& connection = saved.Connection;
    ConnectionReader reader(store, number, load);
    const QString& section = reader.Section();
    reader.Read(
        Name, [&] { connection.Hostname = store.ReadString(section, Name, connection.Hostname); });
    reader.Read(Host, [&] { connection.Host = store.ReadString(section, Host, connection.Host); });
    reader.Read(Port, [&] {
        // The menu connects to it and the dialog would refuse it: such a port is no use.
        QString problem;
        // A stored 70000 gives no port: the default stays, and the note below marks Port to be
        // written back.
        if (const auto port = ReadCheckedInteger(store, section, Port, 1, 65535, problem))
            connection.Port = static_cast<uint32_t>(*port);
        reader.Note(Port, problem);
    });
    reader.ReadBool(OneRelay, connection.OneRelay);
    reader.ReadBool(Active, saved.Active);
    reader.Read(UserName, [&] { saved.UserName = store.ReadString(section, UserName, QString()); });
    reader.ReadBool(SavePwd, saved.SavePassword);
    // SavePwd has to be read before this. With the choice off, Pwd is not even looked at, so a
    // damaged password beside it raises no problem and is not marked for rewriting.
    if (saved.SavePassword)
        reader.Read(Pwd, [&] {
            // A string holds the password as plain text, as older stores of the main one do.
            if (store.GetDataType(section, Pwd) != TRegDataType::rdBinary) {
                saved.Password = store.ReadString(section, Pwd, QString());
                return;
            }
            // A password that does not open comes back as a Problem in the result and is noted
            // without an ident. An Exception thrown here would instead reach Read, which notes it
            // under Pwd and so marks the value for rewriting.
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(section, Pwd), location);
            saved.Password = recovered.Password;
            // Not written back: a key file that is missing or unusable now may be put right,
            // and the password opens again.
            if (!recovered.Problem.isEmpty())
                reader.Note(
                    QString(),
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
            LoadConnection(store, number, location, load);
    return load;
}

void WriteDamagedSavedConnectionValues(TRegistryIniFile& store, const TSavedConnectionsLoad& load) {
    for (const auto& [number, ident] : load.Damaged) {
        // The failed read left the default in this slot, so writing the slot back stores the
        // default. Number 3 is found in slot 2.
        const TSavedConnection& saved = load.Connections[static_cast<size_t>(number - 1)];
        const QString section = SavedConnectionSection(number);
        if (ident == Name)
            store.WriteString(section, ident, saved.Connection.Hostname);
        else if (ident == Host)
            store.WriteString(section, ident, saved.Connection.Host);
        else if (ident == Port)
            store.WriteInteger(section, ident, static_cast<int32_t>(saved.Connection.Port));
        else if (ident == OneRelay)
            store.WriteBool(section, ident, saved.Connection.OneRelay);
        else if (ident == Active)
            store.WriteBool(section, ident, saved.Active);
        else if (ident == UserName)
            store.WriteString(section, ident, saved.UserName);
        else if (ident == SavePwd)
            store.WriteBool(section, ident, saved.SavePassword);
        else if (ident == Pwd)
            store.WriteString(section, ident, QString());
    }
}

void SaveSavedConnections(TRegistryIniFile& store, const TSavedConnections& connections) {
    for (int number = 1; number <= SavedConnectionCount; ++number) {
        const TSavedConnection& saved = connections[static_cast<size_t>(number - 1)];
        const QString section = SavedConnectionSection(number);
        // UserName, SavePwd and Pwd are left out on purpose of the split: storing places and
        // options does not disturb a stored sign-in.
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
        // Only the protection stands inside the try. Its failure becomes the returned reason,
        // while an error of the store's own writes goes on to the caller.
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
    // Reached with the choice off or after a failed protection. Writing the empty string replaces
    // a password stored earlier, so the old one does not stay behind beside the new user name.
    store.WriteString(section, Pwd, QString());
    return problem;
}
