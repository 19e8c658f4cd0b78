#include "SimCard.h"

#include "DataProtection.h"
#include "RegistryIniFile.h"
#include "SettingsLocation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

// vm201ctl with a home whose store holds what the window saved: vm201-sim, which asks for
// keeper / s3cret.
class StoredSettings : public ::testing::Test {
protected:
    StoredSettings()
        : Location{Home.path() + QStringLiteral("/.config"),
                   Home.path() + QStringLiteral("/.local/share")},
          Stored(Home.path()) {}

    void SetUp() override {
        TRegistryIniFile store(RootKey, Location);
        store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        store.WriteInteger(Section, QStringLiteral("Port"), Card.Port());
        store.WriteString(Section, QStringLiteral("UserName"), QStringLiteral("keeper"));
        store.WriteBool(Section, QStringLiteral("SavePwd"), true);
        store.WriteBinaryData(Section, QStringLiteral("Pwd"),
                              ProtectPassword(QStringLiteral("s3cret"), Location));
    }

    // Every file under the home with its contents.
    std::map<QString, QByteArray> Files() const {
        std::map<QString, QByteArray> files;
        QDirIterator iterator(Home.path(), QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
        while (iterator.hasNext()) {
            QFile file(iterator.next());
            files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : "?";
        }
        return files;
    }

    // The password frame masked in the card's log: the card letting the client in shows that
    // it was the one it asked for.
    static QStringList SignedInStatus() {
        return {CredentialFrame('U', "keeper"), LoggedPasswordFrame(), StatusRequest()};
    }

    // A client that signs in behind the others: how many the card has seen with it.
    int Fence() {
        return Card.Fence({"--user", "keeper", "--password-file", "-", "status"}, "s3cret");
    }

    SimCard Card{{"--user", "keeper", "--password-file", "-"}, "s3cret\n"};
    QTemporaryDir Home;
    SettingsLocation Location;
    CtlProcess Stored;
};

TEST_F(StoredSettings, ConnectAndSignInWithWhatTheWindowStored) {
    const auto before = Files();
    ASSERT_EQ(Stored.Run({"status"}), 0) << Stored.StandardError().toStdString();
    EXPECT_EQ(Card.ReceivedFrames(), SignedInStatus());
    EXPECT_EQ(Files(), before) << "the store is only read";
}

TEST_F(StoredSettings, ThePlainTextPasswordOfOlderStoresIsUsed) {
    TRegistryIniFile(RootKey, Location)
        .WriteString(Section, QStringLiteral("Pwd"), QStringLiteral("s3cret"));
    ASSERT_EQ(Stored.Run({"status"}), 0) << Stored.StandardError().toStdString();
    EXPECT_EQ(Card.ReceivedFrames(), SignedInStatus());
}

TEST_F(StoredSettings, TheCommandLineWins) {
    TRegistryIniFile store(RootKey, Location);
    store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("card.invalid"));
    store.WriteInteger(Section, QStringLiteral("Port"), 1);
    const QString passwordFile = Home.filePath(QStringLiteral("other-password"));
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("other\n");
    file.close();
    // A card that takes only the other password.
    SimCard card({"--user", "keeper", "--password-file", "-"}, "other\n");

    ASSERT_EQ(Stored.Run({"-c", "127.0.0.1", "-p", QString::number(card.Port()), "--password-file",
                          passwordFile, "status"}),
              0)
        << Stored.StandardError().toStdString();
    EXPECT_EQ(card.ReceivedFrames(), SignedInStatus());
}

// The saved password belongs to the saved user name, and only when "Save password" was on.
TEST_F(StoredSettings, TheSavedPasswordGoesOnlyWithItsUserAndWhenSaved) {
    CtlProcess otherUser(Home.path());
    EXPECT_EQ(otherUser.Run({"--user", "visitor", "status"}), 4);
    EXPECT_NE(otherUser.StandardError().indexOf("no password was given"), -1)
        << otherUser.StandardError().toStdString();

    TRegistryIniFile(RootKey, Location).WriteBool(Section, QStringLiteral("SavePwd"), false);
    CtlProcess notSaved(Home.path());
    EXPECT_EQ(notSaved.Run({"-p", QString::number(Card.Port()), "status"}), 4);
    EXPECT_NE(notSaved.StandardError().indexOf("no password was given"), -1)
        << notSaved.StandardError().toStdString();

    // Neither sent the card a frame, whether or not it connected.
    const int fence = Fence();
    for (int client = 1; client < fence; ++client) {
        SCOPED_TRACE(client);
        EXPECT_TRUE(Card.ReceivedFrames(client).isEmpty());
    }
}

// A saved password that cannot be recovered is named with its reason before the sign-in fails,
// rather than only "no password was given".
TEST_F(StoredSettings, ASavedPasswordThatWasNotUsedIsExplained) {
    const QString keyFile = ProtectionKeyFileName(Location);
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther));
    const auto before = Files();
    EXPECT_EQ(Stored.Run({"status"}), 4);
    const QString error = QString::fromUtf8(Stored.StandardError());
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("vm201ctl: the saved password was not used: the key file '%1' can be read "
                       "or written by other users (mode 0644), so it is no longer trusted\n")
            .arg(keyFile)))
        << error.toStdString();
    EXPECT_NE(error.indexOf("no password was given"), -1) << error.toStdString();
    EXPECT_EQ(Files(), before) << "vm201ctl leaves the key alone";
}

TEST_F(StoredSettings, AMissingHostIsTheWindowsDefault) {
    QTemporaryDir otherHome;
    const SettingsLocation other{otherHome.path() + QStringLiteral("/.config"),
                                 otherHome.path() + QStringLiteral("/.local/share")};
    // A card that asks for no sign-in.
    SimCard openCard;
    TRegistryIniFile(RootKey, other).WriteInteger(Section, QStringLiteral("Port"), openCard.Port());
    CtlProcess ctl(otherHome.path());
    ASSERT_EQ(ctl.Run({"status"}), 0) << ctl.StandardError().toStdString();
    EXPECT_EQ(openCard.ReceivedFrames(), QStringList{StatusRequest()});
}

TEST_F(StoredSettings, AStoreThatCannotBeReadStopsTheCommandUnlessItIsNotNeeded) {
    TRegistryIniFile(RootKey, Location).WriteBinaryData(Section, QStringLiteral("Host"), "\x01");
    EXPECT_EQ(Stored.Run({"status"}), 2);
    EXPECT_TRUE(Stored.StandardError().startsWith(
        "vm201ctl: stored settings: Invalid data type for 'Host'"))
        << Stored.StandardError().toStdString();
    EXPECT_EQ(Fence(), 1) << "a client connected before the fence";

    // A card that asks for no sign-in.
    SimCard openCard;
    CtlProcess everythingGiven(Home.path());
    EXPECT_EQ(everythingGiven.Run(openCard.At({"--user", "", "status"})), 0)
        << everythingGiven.StandardError().toStdString();
}

// Stored settings that cannot name a card are the user's to fix: a usage error (2) that says
// what is wrong, and no connection. The window's way with a damaged file (defaults, a backup
// at the next save) is not vm201ctl's, which uses neither.
TEST_F(StoredSettings, StoredValuesThatCannotBeUsedAreAUsageError) {
    const QString fileName = TRegistryIniFile::StoreFileName(RootKey, Location);
    const struct {
        const char* Name;
        std::function<void()> Spoil;
        QString Message;
    } cases[] = {
        {"port out of range",
         [&] { TRegistryIniFile(RootKey, Location).WriteInteger(Section, "Port", 70000); },
         "the stored port 70000 is not a port number (1 to 65535)"},
        {"port zero", [&] { TRegistryIniFile(RootKey, Location).WriteInteger(Section, "Port", 0); },
         "the stored port 0 is not a port number (1 to 65535)"},
        {"empty host",
         [&] { TRegistryIniFile(RootKey, Location).WriteString(Section, "Host", QString()); },
         "the stored host name is empty"},
        {"damaged file",
         [&] {
             QFile file(fileName);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("REGEDIT4\n\n[Software\\Vanterm\\VM201]\n\"Host\"=nonsense\n");
         },
         QStringLiteral("the settings file '%1' cannot be read (line 4: ").arg(fileName)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        SetUp();
        test.Spoil();
        CtlProcess ctl(Home.path());
        EXPECT_EQ(ctl.Run({"status"}), 2);
        const QString error = QString::fromUtf8(ctl.StandardError());
        EXPECT_TRUE(error.startsWith(QStringLiteral("vm201ctl: stored settings: ") + test.Message))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith("(give -c, -p and --user to do without them)\n"))
            << error.toStdString();
        EXPECT_FALSE(error.contains("saved")) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    }
    EXPECT_EQ(Fence(), 1) << "a client connected before the fence";

    // Stored values that the command line replaces do not matter; the rest is still used.
    SetUp();
    TRegistryIniFile(RootKey, Location).WriteInteger(Section, QStringLiteral("Port"), 70000);
    TRegistryIniFile(RootKey, Location).WriteString(Section, QStringLiteral("Host"), QString());
    CtlProcess given(Home.path());
    EXPECT_EQ(given.Run(Card.At({"status"})), 0) << given.StandardError().toStdString();
    EXPECT_EQ(Card.ReceivedFrames(2), SignedInStatus());
}

} // namespace
