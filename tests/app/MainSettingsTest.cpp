/*
 * Checks how the window's settings record is written to and read from a registry-style text store.
 * Tests write through WriteMainSettings or lay down the file by hand, then load it through a
 * second store object and compare the record field by field. Two kinds of bad input are kept
 * apart: a value of the wrong kind throws and ends the load, while a damaged number or switch is
 * listed as a problem and replaced by its default. Each test has its own temporary home, so
 * nothing carries over between them.
 */
#include "MainSettings.h"

#include "Exceptions.h"
#include "QtPrinting.h"
#include "RegistryIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Root and Section together give the header [Software\Vanterm\VM201] that the handwritten files
// below use, so the three must change together.
const QString Root = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

// Compares with EXPECT, so one run reports every field that differs. A field added to the record
// needs a line here and in Changed(), or its loss goes unnoticed.
void ExpectSame(const TMainSettings& actual, const TMainSettings& expected) {
    EXPECT_EQ(actual.Host, expected.Host);
    EXPECT_EQ(actual.Port, expected.Port);
    EXPECT_EQ(actual.AutoConnect, expected.AutoConnect);
    EXPECT_EQ(actual.OneRelay, expected.OneRelay);
    EXPECT_EQ(actual.Username, expected.Username);
    EXPECT_EQ(actual.SavePassword, expected.SavePassword);
    EXPECT_EQ(actual.Password, expected.Password);
    EXPECT_EQ(actual.AutoReconnect, expected.AutoReconnect);
    EXPECT_EQ(actual.ConnectionInUse, expected.ConnectionInUse);
}

// Every setting off its default.
TMainSettings Changed() {
    // A field left at its default would pass the round trip even if it were never stored.
    TMainSettings settings;
    settings.Host = QStringLiteral("card.lan");
    settings.Port = QStringLiteral("8080");
    settings.AutoConnect = true;
    settings.OneRelay = true;
    settings.Username = QStringLiteral("alice");
    settings.SavePassword = true;
    settings.Password = QStringLiteral("s3cret");
    settings.AutoReconnect = true;
    settings.ConnectionInUse = 3;
    return settings;
}

// The window's settings record against a real store in a temporary home, no window.
class MainSettings : public ::testing::Test {
protected:
    // Both directories lie under the temporary home, which keeps the tests away from the user's
    // own settings.
    SettingsLocation Location() const {
        return {Home.filePath(QStringLiteral("config")), Home.filePath(QStringLiteral("data"))};
    }
    // Returns a new object on each call, so what one store wrote is read back through another.
    TRegistryIniFile Store() const { return TRegistryIniFile(Root, Location()); }

    // Loads into a default record, so a value that is not stored shows up as its default. Problems
    // are handed over only when the caller asks for them; an exception from the load passes
    // through to the test.
    TMainSettings Read(TMainSettingsProblems* problems = nullptr) {
        TRegistryIniFile store = Store();
        TMainSettings settings;
        TMainSettingsProblems found;
        ReadMainSettings(store, Location(), settings, found);
        if (problems)
            *problems = found;
        return settings;
    }

    // GoogleTest builds a new fixture for each test, and the directory is removed with it.
    QTemporaryDir Home;
};

TEST_F(MainSettings, NothingStoredReadsAsTheWindowsDefaults) {
    TMainSettingsProblems problems;
    ExpectSame(Read(&problems), TMainSettings{});
    // The comparison above would still pass if a default changed, so these two are pinned as
    // literals.
    EXPECT_EQ(TMainSettings{}.Host, "127.0.0.1");
    EXPECT_EQ(TMainSettings{}.Port, "9760");
    EXPECT_TRUE(problems.Password.isEmpty());
    EXPECT_TRUE(problems.DamagedValues.isEmpty());
}

TEST_F(MainSettings, WhatIsWrittenReadsBackAndThePasswordIsStoredProtected) {
    TRegistryIniFile store = Store();
    EXPECT_TRUE(WriteMainSettings(store, Location(), Changed()).isEmpty());
    ExpectSame(Read(), Changed());
    TRegistryIniFile written = Store();
    EXPECT_EQ(written.GetDataType(Section, "Pwd"), TRegDataType::rdBinary);
    // The record holds the port as text, but the store keeps it as a number.
    EXPECT_EQ(written.GetDataType(Section, "Port"), TRegDataType::rdInteger);
    EXPECT_EQ(written.ReadString(Section, "UserName", ""), "alice");
}

TEST_F(MainSettings, APasswordNotToBeSavedIsStoredEmptyAndNotRead) {
    TMainSettings settings = Changed();
    settings.SavePassword = false;
    TRegistryIniFile store = Store();
    WriteMainSettings(store, Location(), settings);
    // The fallback "?" tells a password stored as empty from one that is missing, which would read
    // as "?".
    EXPECT_EQ(Store().ReadString(Section, "Pwd", "?"), "");
    // Only the password is expected to be lost; the user name and the other settings must survive.
    settings.Password.clear();
    ExpectSame(Read(), settings);
}

// A value of the wrong kind stops the load there: what was read before it is in the record,
// the rest keeps what the record held.
TEST_F(MainSettings, AValueThatCannotBeReadStopsTheLoadThere) {
    const QString fileName = TRegistryIniFile::StoreFileName(Root, Location());
    // QFile does not create missing directories, so the path has to exist before the file is
    // opened.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The number under UserName is the value that stops the load. Port 0x1f90 is 8080. SavePwd and
    // AutoReconnect are stored as "1", so finding them still false below proves that they were not
    // reached.
    file.write("REGEDIT4\n\n[Software\\Vanterm\\VM201]\n\"Host\"=\"card.lan\"\n"
               "\"Port\"=dword:00001f90\n\"AutoConnect\"=\"1\"\n\"OneRelay\"=\"1\"\n"
               "\"UserName\"=dword:00000005\n\"SavePwd\"=\"1\"\n\"AutoReconnect\"=\"1\"\n");
    // Closing writes out the buffered text before the store opens the file.
    file.close();
    TRegistryIniFile store = Store();
    TMainSettings settings;
    // A value that is neither the default nor in the file shows that the failed read left the
    // field alone.
    settings.Username = QStringLiteral("kept");
    TMainSettingsProblems problems;
    EXPECT_THROW(ReadMainSettings(store, Location(), settings, problems), Exception);
    EXPECT_EQ(settings.Host, "card.lan");
    EXPECT_EQ(settings.Port, "8080");
    EXPECT_TRUE(settings.AutoConnect);
    EXPECT_TRUE(settings.OneRelay);
    EXPECT_EQ(settings.Username, "kept");
    EXPECT_FALSE(settings.SavePassword);
    EXPECT_FALSE(settings.AutoReconnect);
}

TEST_F(MainSettings, APortThatIsNoIntegerFailsAfterTheHostIsWritten) {
    TMainSettings settings = Changed();
    settings.Port = QString();
    TRegistryIniFile store = Store();
    // A try block rather than EXPECT_THROW, because the message is checked too.
    try {
        WriteMainSettings(store, Location(), settings);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "'' is not a valid integer value");
    }
    TRegistryIniFile written = Store();
    // Values are written one by one without rollback: Host is already stored when Port fails, and
    // AutoConnect, which comes later, is not.
    EXPECT_EQ(written.ReadString(Section, "Host", ""), "card.lan");
    EXPECT_FALSE(written.ValueExists(Section, "Port"));
    EXPECT_FALSE(written.ValueExists(Section, "AutoConnect"));
}

struct DamagedCase {
    const char* Name;
    // The value's name in the store, which can differ from the record's field: SavePassword is
    // stored as SavePwd.
    const char* Ident;
    // As the file holds it: "\"abc\"" for text, "dword:..." for a number.
    const char* Stored;
    // The whole text expected in the list of problems, compared exactly.
    const char* Problem;
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedValue : public MainSettings, public ::testing::WithParamInterface<DamagedCase> {};

// Text where a number belongs, or a number out of its range, is reported and starts from its
// default; every other value loads.
TEST_P(DamagedValue, IsReportedAndStartsFromItsDefault) {
    const QString fileName = TRegistryIniFile::StoreFileName(Root, Location());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray contents = "REGEDIT4\n\n[Software\\Vanterm\\VM201]\n\"Host\"=\"card.lan\"\n"
                          "\"UserName\"=\"alice\"\n";
    // Adds the damaged line after two good ones. For PortZero it reads "Port"=dword:00000000.
    contents += QByteArray("\"") + GetParam().Ident + "\"=" + GetParam().Stored + "\n";
    file.write(contents);
    file.close();
    TMainSettingsProblems problems;
    const TMainSettings settings = Read(&problems);
    // Comparing the whole list also proves that the good values raise no report.
    EXPECT_EQ(problems.DamagedValues, QStringList{QString::fromUtf8(GetParam().Problem)});
    // The damaged setting is not set here, so it is expected at its default: PortAbove65535 must
    // load as port 9760, not 65536.
    ExpectSame(settings, [] {
        TMainSettings expected;
        expected.Host = QStringLiteral("card.lan");
        expected.Username = QStringLiteral("alice");
        return expected;
    }());
}

// Both stored forms occur, since a number may be held as text or as a dword. 0 and 65536 lie just
// outside the port range, and 6 is just above the highest connection number.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedValue,
    ::testing::Values(DamagedCase{"PortAsText", "Port", "\"abc\"",
                                  "the value abc of 'Port' is not a number from 1 to 65535"},
                      DamagedCase{"PortZero", "Port", "dword:00000000",
                                  "the value 0 of 'Port' is not a number from 1 to 65535"},
                      DamagedCase{"PortAbove65535", "Port", "\"65536\"",
                                  "the value 65536 of 'Port' is not a number from 1 to 65535"},
                      DamagedCase{"AutoConnectYes", "AutoConnect", "\"yes\"",
                                  "the value yes of 'AutoConnect' is not 1 (on) or 0 (off)"},
                      DamagedCase{"OneRelayTwo", "OneRelay", "dword:00000002",
                                  "the value 2 of 'OneRelay' is not 1 (on) or 0 (off)"},
                      DamagedCase{"SavePasswordText", "SavePwd", "\"true\"",
                                  "the value true of 'SavePwd' is not 1 (on) or 0 (off)"},
                      DamagedCase{"AutoReconnectNegative", "AutoReconnect", "\"-1\"",
                                  "the value -1 of 'AutoReconnect' is not 1 (on) or 0 (off)"},
                      DamagedCase{"ConnectionInUseAboveFive", "Connection", "dword:00000006",
                                  "the value 6 of 'Connection' is not a number from 0 to 5"},
                      DamagedCase{"ConnectionInUseText", "Connection", "\"Garden\"",
                                  "the value Garden of 'Connection' is not a number from 0 to 5"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
