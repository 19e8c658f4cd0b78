/*
 * Checks that the five saved connections come back from the settings store as they went in, and
 * that one damaged value costs only itself. A fixture gives each test a temporary home; Save
 * writes the connections and then their credentials, and Load reads both back through a newly
 * opened store. The parameterised test saves a good set, lets its case spoil one value of
 * connection 2, loads, and compares all five connections and the list of problems with what the
 * case expects.
 */
#include "SavedConnections.h"

#include "DataProtection.h"
#include "RegistryIniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it stands outside
// the unnamed namespace, next to no type of its own. Without it a failure would not show the
// fields by name.
void PrintTo(const TSavedConnection& saved, std::ostream* out) {
    *out << "{" << saved.Connection.Hostname.toStdString() << ", "
         << saved.Connection.Host.toStdString() << ", " << saved.Connection.Port << ", one relay "
         << saved.Connection.OneRelay << ", active " << saved.Active << ", "
         << saved.UserName.toStdString() << ", save " << saved.SavePassword << ", "
         << saved.Password.toStdString() << "}";
}

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");
// Sections are numbered from 1 and the array from 0, so this is element 1 of a TSavedConnections.
const QString Second = QStringLiteral("VM201\\Connections\\2");

// Five connections unlike the defaults and unlike each other.
TSavedConnections Stored() {
    // Element 1, for example, becomes "Card 2" at card2.lan, port 9001, OneRelay off, active,
    // user2 with the saved password pw2. Several tests rely on these values.
    TSavedConnections connections;
    for (int index = 0; index < 5; ++index) {
        TSavedConnection& saved = connections[static_cast<size_t>(index)];
        saved.Connection.Hostname = QStringLiteral("Card %1").arg(index + 1);
        // The last host is an IPv6 address, so a host with colons makes the trip too.
        saved.Connection.Host =
            index == 4 ? QStringLiteral("::1") : QStringLiteral("card%1.lan").arg(index + 1);
        saved.Connection.Port = static_cast<uint32_t>(9000 + index);
        saved.Connection.OneRelay = index % 2 == 0;
        // Only connection 3 is inactive, and below only connection 4 does not save its password;
        // each flag therefore appears both on and off.
        saved.Active = index != 2;
        saved.UserName = QStringLiteral("user%1").arg(index + 1);
        saved.SavePassword = index != 3;
        // An unsaved password must be empty here, because it is not stored and the loaded
        // connection could not equal this one otherwise.
        saved.Password = saved.SavePassword ? QStringLiteral("pw%1").arg(index + 1) : QString();
    }
    return connections;
}

class SavedConnectionsStore : public ::testing::Test {
protected:
    // Config and data are separate folders below the temporary home. Protecting and unprotecting a
    // password must be given the same location.
    SettingsLocation Location() const {
        return {Home.filePath(QStringLiteral("config")), Home.filePath(QStringLiteral("data"))};
    }
    TRegistryIniFile Store() const { return TRegistryIniFile(Root, Location()); }

    // The ASSERT inside returns from Save only; the calling test goes on, with the failure
    // recorded.
    void Save(const TSavedConnections& connections) {
        TRegistryIniFile store = Store();
        // Credentials are written by a separate call for each connection, which takes the number
        // from 1 to 5 and returns an empty string on success.
        SaveSavedConnections(store, connections);
        for (int number = 1; number <= 5; ++number)
            ASSERT_EQ(SaveSavedConnectionCredentials(
                          store, number, connections[static_cast<size_t>(number - 1)], Location()),
                      "");
    }

    TSavedConnectionsLoad Load() {
        TRegistryIniFile store = Store();
        return LoadSavedConnections(store, Location());
    }

    // GoogleTest builds a new fixture for each test, and QTemporaryDir removes its folder when
    // destroyed, so no test finds values left by another.
    QTemporaryDir Home;
};

TEST_F(SavedConnectionsStore, NothingStoredGivesTheDefaults) {
    const TSavedConnectionsLoad load = Load();
    EXPECT_TRUE(load.Problems.isEmpty());
    for (int number = 1; number <= 5; ++number) {
        const TSavedConnection& saved = load.Connections[static_cast<size_t>(number - 1)];
        // The default name carries the connection's number, so the five defaults differ in this
        // field alone.
        EXPECT_EQ(saved.Connection.Hostname, QStringLiteral("Connection %1").arg(number));
        EXPECT_EQ(saved.Connection.Host, "127.0.0.1");
        EXPECT_EQ(saved.Connection.Port, 9760u);
        EXPECT_FALSE(saved.Connection.OneRelay);
        EXPECT_FALSE(saved.Active);
        EXPECT_EQ(saved.UserName, "");
        EXPECT_FALSE(saved.SavePassword);
        EXPECT_EQ(saved.Password, "");
    }
}

TEST_F(SavedConnectionsStore, FiveConnectionsComeBackAsStored) {
    Save(Stored());
    const TSavedConnectionsLoad load = Load();
    EXPECT_TRUE(load.Problems.isEmpty()) << load.Problems.join("\n").toStdString();
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(load.Connections[static_cast<size_t>(index)],
                  Stored()[static_cast<size_t>(index)])
            << "connection " << index + 1;

    // Kinds and places as documented; the password only in protected form.
    TRegistryIniFile store = Store();
    // The two kinds differ on purpose: the port is an integer, while the flag is the string "1".
    EXPECT_EQ(store.GetDataType(Second, "Port"), TRegDataType::rdInteger);
    EXPECT_EQ(store.ReadString(Second, "Active", ""), "1");
    EXPECT_EQ(store.GetDataType(Second, "Pwd"), TRegDataType::rdBinary);
    EXPECT_EQ(UnprotectPassword(store.ReadBinaryData(Second, "Pwd"), Location()), "pw2");
    // Connection 4 does not save its password, yet the value exists and is empty. A missing value
    // would return the "?" fallback.
    EXPECT_EQ(store.ReadString("VM201\\Connections\\4", "Pwd", "?"), "") << "not saved";
    EXPECT_FALSE(store.ValueExists("VM201", "Host")) << "the main values are not touched";
}

struct DamageCase {
    const char* name;
    // Runs on the store after a complete, valid save, so the value it writes is the only thing
    // wrong.
    std::function<void(TRegistryIniFile&)> damage;
    // Connection 2 as loaded, from what was stored.
    std::function<void(TSavedConnection&)> expect;
    const char* problem; // empty: none
};

void PrintTo(const DamageCase& test, std::ostream* out) {
    *out << test.name;
}

class DamagedConnectionValue : public SavedConnectionsStore,
                               public ::testing::WithParamInterface<DamageCase> {};

// A value that cannot be used starts from its default and is reported; every other value of
// every connection loads.
TEST_P(DamagedConnectionValue, StartsFromItsDefaultAndNothingElseIsLost) {
    // All five are saved intact first, which lets the comparison below show a loss in a
    // neighbouring connection as well.
    Save(Stored());
    {
        // The block ends this store object before Load opens its own, so the load cannot depend on
        // values held by this one.
        TRegistryIniFile store = Store();
        GetParam().damage(store);
    }
    const TSavedConnectionsLoad load = Load();
    TSavedConnections expected = Stored();
    // Element 1 is connection 2, the one the cases write to; the other four must stay exactly as
    // stored.
    GetParam().expect(expected[1]);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(load.Connections[static_cast<size_t>(index)],
                  expected[static_cast<size_t>(index)])
            << "connection " << index + 1;
    if (*GetParam().problem == '\0') {
        EXPECT_TRUE(load.Problems.isEmpty()) << load.Problems.join("\n").toStdString();
    } else {
        // ASSERT, not EXPECT: the next statement reads Problems[0], which must exist.
        ASSERT_EQ(load.Problems.size(), 1);
        // Only the beginning is compared, since a message may go on with a reason, as for a
        // damaged protected password.
        EXPECT_TRUE(load.Problems[0].startsWith(GetParam().problem))
            << load.Problems[0].toStdString();
    }
}

// The cases draw the line between an unusual value and an unusable one. The string "8080" for Port
// and the integer 1 for OneRelay are read without a problem; 70000, 0 and "abc" give port 9760 and
// a report, and 7 or "yes" turns a flag off with a report.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedConnectionValue,
    ::testing::Values(
        DamageCase{"NameOfTheWrongKind",
                   [](TRegistryIniFile& s) { s.WriteBinaryData(Second, "Name", "\x07"); },
                   [](TSavedConnection& c) { c.Connection.Hostname = "Connection 2"; },
                   "Connection 2: Invalid data type for 'Name'"},
        DamageCase{"HostOfTheWrongKind",
                   [](TRegistryIniFile& s) { s.WriteBinaryData(Second, "Host", "\x01\x02"); },
                   [](TSavedConnection& c) { c.Connection.Host = "127.0.0.1"; },
                   "Connection 2: Invalid data type for 'Host'"},
        DamageCase{"PortAboveTheRange",
                   [](TRegistryIniFile& s) { s.WriteInteger(Second, "Port", 70000); },
                   [](TSavedConnection& c) { c.Connection.Port = 9760; },
                   "Connection 2: the value 70000 of 'Port' is not a number from 1 to 65535"},
        DamageCase{"PortZero", [](TRegistryIniFile& s) { s.WriteInteger(Second, "Port", 0); },
                   [](TSavedConnection& c) { c.Connection.Port = 9760; },
                   "Connection 2: the value 0 of 'Port' is not a number from 1 to 65535"},
        DamageCase{"PortAsStringIsRead",
                   [](TRegistryIniFile& s) { s.WriteString(Second, "Port", "8080"); },
                   [](TSavedConnection& c) { c.Connection.Port = 8080; }, ""},
        DamageCase{"PortAsText", [](TRegistryIniFile& s) { s.WriteString(Second, "Port", "abc"); },
                   [](TSavedConnection& c) { c.Connection.Port = 9760; },
                   "Connection 2: the value abc of 'Port' is not a number from 1 to 65535"},
        DamageCase{"ActiveAsText",
                   [](TRegistryIniFile& s) { s.WriteString(Second, "Active", "yes"); },
                   [](TSavedConnection& c) { c.Active = false; },
                   "Connection 2: the value yes of 'Active' is not 1 (on) or 0 (off)"},
        DamageCase{"OneRelayAsText",
                   [](TRegistryIniFile& s) { s.WriteString(Second, "OneRelay", "yes"); },
                   [](TSavedConnection& c) { c.Connection.OneRelay = false; },
                   "Connection 2: the value yes of 'OneRelay' is not 1 (on) or 0 (off)"},
        DamageCase{"OneRelayOutOfRange",
                   [](TRegistryIniFile& s) { s.WriteInteger(Second, "OneRelay", 7); },
                   [](TSavedConnection& c) { c.Connection.OneRelay = false; },
                   "Connection 2: the value 7 of 'OneRelay' is not 1 (on) or 0 (off)"},
        DamageCase{"SavePasswordAsText",
                   [](TRegistryIniFile& s) { s.WriteString(Second, "SavePwd", "on"); },
                   [](TSavedConnection& c) {
                       // With the flag back at its default, off, the password is not loaded
                       // either, although pw2 is still stored.
                       c.SavePassword = false;
                       c.Password = "";
                   },
                   "Connection 2: the value on of 'SavePwd' is not 1 (on) or 0 (off)"},
        DamageCase{"OneRelayAsInteger",
                   [](TRegistryIniFile& s) { s.WriteInteger(Second, "OneRelay", 1); },
                   [](TSavedConnection& c) { c.Connection.OneRelay = true; }, ""},
        DamageCase{"UserNameOfTheWrongKind",
                   [](TRegistryIniFile& s) { s.WriteBinaryData(Second, "UserName", "\x03"); },
                   [](TSavedConnection& c) { c.UserName = ""; },
                   "Connection 2: Invalid data type for 'UserName'"},
        DamageCase{"PlainTextPasswordIsThePassword",
                   [](TRegistryIniFile& s) { s.WriteString(Second, "Pwd", "plain"); },
                   [](TSavedConnection& c) { c.Password = "plain"; }, ""},
        DamageCase{"ProtectedPasswordDamaged",
                   [](TRegistryIniFile& s) { s.WriteBinaryData(Second, "Pwd", "\x01garbage"); },
                   [](TSavedConnection& c) { c.Password = ""; },
                   "Connection 2: the saved password was not used"},
        DamageCase{"PasswordNotReadWhenNotSaved",
                   [](TRegistryIniFile& s) {
                       // An integer is no valid kind for Pwd. That no problem is expected shows
                       // the value is not even looked at while SavePwd is 0.
                       s.WriteString(Second, "SavePwd", "0");
                       s.WriteInteger(Second, "Pwd", 5);
                   },
                   [](TSavedConnection& c) {
                       c.SavePassword = false;
                       c.Password = "";
                   },
                   ""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
