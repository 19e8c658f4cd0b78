/*
 * Checks how passwords are protected for storage and recovered, using real files in a temporary
 * folder. Protecting makes a key file under the location's DataDir when no usable one is there,
 * and the result opens only with that key and the same machine identity. Unprotecting answers
 * every failure tested here with the empty password, and RecoverPassword also says why, whereas a
 * failure to protect throws. The tests therefore share one pattern: protect first, which creates
 * the key, then change the data, the key file or the machine and look at what still opens. The
 * last tests cover when the cryptography library is loaded and where the machine identity comes
 * from.
 */
#include "DataProtection.h"

#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "TemporaryLocation.h"

#include <gtest/gtest.h>

#include <functional>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Passed in explicitly, so that one host can play two machines and the results do not depend on
// its own ID.
const QByteArray ThisMachine = "machine-one";
const QByteArray OtherMachine = "machine-two";

// GoogleTest builds a new fixture object, and with it a new Temporary, for each test, so a test
// starts without a key file until it protects something.
class DataProtectionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(Temporary.IsValid()); }

    QByteArray Protect(const QString& password) {
        return ProtectPassword(password, Temporary.Location, ThisMachine);
    }
    QString Unprotect(const QByteArray& data) {
        return UnprotectPassword(data, Temporary.Location, ThisMachine);
    }
    // Only works out the path; the file need not exist.
    QString KeyFile() const { return ProtectionKeyFileName(Temporary.Location); }

    TemporaryLocation Temporary;
};

TEST_F(DataProtectionTest, PasswordsComeBack) {
    // The lone surrogate is half of a UTF-16 pair and has no valid UTF-8 form. It comes back only
    // if the password's 16-bit units are kept as they are.
    const QString passwords[] = {
        QString(),
        QStringLiteral("secret"),
        QStringLiteral("Pässwörd ✓ 日本語 🚀"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
        QString(500, u'x'),
    };
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QByteArray data = Protect(password);
        EXPECT_EQ(Unprotect(data), password);
    }
    EXPECT_EQ(KeyFile(), Temporary.Location.DataDir + QStringLiteral("/relvane/key"));
    // Protect has made the key by now, as a side effect: 32 bytes that only the owner can read or
    // write, in a folder that only the owner can enter.
    EXPECT_EQ(ReadFileBytes(KeyFile()).size(), 32);
    EXPECT_EQ(ModeOf(KeyFile()), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(KeyFile()).path()), 0700);
}

// Differing results keep stored values from showing that two passwords are equal. The first byte
// is the format version, 1, and is not part of what varies.
TEST_F(DataProtectionTest, TheSamePasswordNeverLooksTheSame) {
    const QByteArray first = Protect(QStringLiteral("secret"));
    const QByteArray second = Protect(QStringLiteral("secret"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.at(0), 1);
}

TEST_F(DataProtectionTest, AnythingThatDoesNotOpenGivesTheEmptyPassword) {
    const QByteArray good = Protect(QStringLiteral("secret"));
    ASSERT_EQ(Unprotect(good), QStringLiteral("secret"));

    QByteArray flipped = good;
    // Changes a single bit of the last byte; the length and all other bytes stay right, so only a
    // check over the content can notice it.
    flipped[flipped.size() - 1] = static_cast<char>(flipped.at(flipped.size() - 1) ^ 1);
    QByteArray flippedNonce = good;
    flippedNonce[3] = static_cast<char>(flippedNonce.at(3) ^ 0x80);
    QByteArray otherVersion = good;
    otherVersion[0] = 2;

    // Covers data that is empty, cut at several lengths, altered in one bit, of another version or
    // never protected at all. Each must give the empty password, not an exception or garbled text.
    const QByteArray damaged[] = {
        QByteArray(), good.left(1), good.left(25),        good.left(good.size() - 1), flipped,
        flippedNonce, otherVersion, QByteArray("secret"), QByteArray(64, '\0'),
    };
    for (const QByteArray& data : damaged) {
        SCOPED_TRACE(data.toHex().toStdString());
        EXPECT_EQ(Unprotect(data), QString());
    }
    // The data is undamaged and the key is the right one here; the machine alone differs.
    EXPECT_EQ(UnprotectPassword(good, Temporary.Location, OtherMachine), QString());
}

TEST_F(DataProtectionTest, AnotherKeyDoesNotOpenIt) {
    const QByteArray data = Protect(QStringLiteral("secret"));
    TemporaryLocation otherUser;
    // Called only so that the other user gets a key; the result is not needed.
    ProtectPassword(QStringLiteral("x"), otherUser.Location, ThisMachine);
    EXPECT_EQ(UnprotectPassword(data, otherUser.Location, ThisMachine), QString());

    // Copying the key along moves the user, not the machine.
    ASSERT_TRUE(QFile::remove(ProtectionKeyFileName(otherUser.Location)));
    // QFile::copy does not overwrite an existing file, which is why the other user's own key is
    // removed first.
    ASSERT_TRUE(QFile::copy(KeyFile(), ProtectionKeyFileName(otherUser.Location)));
    EXPECT_EQ(UnprotectPassword(data, otherUser.Location, ThisMachine), QStringLiteral("secret"));
    EXPECT_EQ(UnprotectPassword(data, otherUser.Location, OtherMachine), QString());
}

// Each unusable key opens nothing, says why (the window and vm201ctl show it), and is replaced
// by the next protection.
TEST_F(DataProtectionTest, AnUnusableKeyFileOpensNothingSaysWhyAndIsReplacedOnProtect) {
    const QByteArray data = Protect(QStringLiteral("secret"));
    const QByteArray key = ReadFileBytes(KeyFile());
    const QByteArray keyPath = QFile::encodeName(KeyFile());

    struct Case {
        const char* what;
        // Damages the good key file; run once per case, after the key has been put back and shown
        // to work.
        std::function<void()> spoil;
        const char* problem; // after "the key file '<path>' "
    };
    const Case cases[] = {
        {"missing", [&] { QFile::remove(KeyFile()); }, "is missing"},
        {"too short", [&] { WriteFileBytes(KeyFile(), key.left(31)); },
         "is 31 bytes long instead of 32"},
        {"too long", [&] { WriteFileBytes(KeyFile(), key + 'x'); },
         "is 33 bytes long instead of 32"},
        {"readable by the group", [&] { ::chmod(keyPath.constData(), 0640); },
         "can be read or written by other users (mode 0640), so it is no longer trusted"},
        {"readable by others", [&] { ::chmod(keyPath.constData(), 0604); },
         "can be read or written by other users (mode 0604), so it is no longer trusted"},
        {"a symbolic link",
         [&] {
             // The target holds the right key with the right mode, so the link itself is the only
             // reason left to refuse it.
             const QString target = Temporary.Root() + QStringLiteral("/elsewhere");
             WriteFileBytes(target, key);
             ::chmod(QFile::encodeName(target).constData(), 0600);
             QFile::remove(KeyFile());
             QFile::link(target, KeyFile());
         },
         "is a symbolic link"},
        // Opening a FIFO for reading would wait for a writer for ever.
        {"a FIFO",
         [&] {
             QFile::remove(KeyFile());
             ::mkfifo(keyPath.constData(), 0600);
         },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Protect at the end of the previous case replaced the key, so the original is put
        // back each time. The mode is set explicitly because that of a new file depends on the
        // umask, and a key open to others would be refused before it is spoiled.
        QFile::remove(KeyFile());
        ASSERT_TRUE(WriteFileBytes(KeyFile(), key));
        ASSERT_TRUE(
            QFile::setPermissions(KeyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_EQ(Unprotect(data), QStringLiteral("secret"));

        c.spoil();
        const RecoveredPassword recovered = RecoverPassword(data, Temporary.Location, ThisMachine);
        EXPECT_EQ(recovered.Password, QString());
        EXPECT_EQ(recovered.Problem.toStdString(),
                  QStringLiteral("the key file '%1' %2").arg(KeyFile(), c.problem).toStdString());
        // Protecting must succeed with a new key even where the old bytes are still intact, as
        // after the change to mode 0640. The price is that data protected with the old key no
        // longer opens.
        const QByteArray fresh = Protect(QStringLiteral("again"));
        EXPECT_EQ(Unprotect(fresh), QStringLiteral("again"));
        EXPECT_FALSE(QFileInfo(KeyFile()).isSymLink());
        EXPECT_EQ(ModeOf(KeyFile()), 0600);
        EXPECT_NE(ReadFileBytes(KeyFile()), key);
        EXPECT_EQ(Unprotect(data), QString());
    }
}

TEST_F(DataProtectionTest, DataThatDoesNotOpenSaysWhy) {
    const QByteArray good = Protect(QStringLiteral("secret"));
    EXPECT_EQ(RecoverPassword(good, Temporary.Location, ThisMachine).Problem, QString());
    const QString foreign = QStringLiteral(
        "it was protected for another user, on another machine or with another key, or it is "
        "damaged");
    // A wrong machine and a missing last byte give the same message, since a failed opening does
    // not tell which it was. Only data too short to be a protected password, such as the 20 bytes
    // below, is called damaged outright.
    EXPECT_EQ(RecoverPassword(good, Temporary.Location, OtherMachine).Problem, foreign);
    EXPECT_EQ(RecoverPassword(good.left(good.size() - 1), Temporary.Location, ThisMachine).Problem,
              foreign);
    EXPECT_EQ(RecoverPassword(good.left(20), Temporary.Location, ThisMachine).Problem,
              QStringLiteral("the stored value is damaged"));
    EXPECT_EQ(RecoverPassword(good, SettingsLocation{}, ThisMachine).Problem,
              QStringLiteral("no folder for user data is known"));
}

// A key folder of ours that others can look into is closed whenever a password is protected,
// whether the key is made then or already there.
TEST_F(DataProtectionTest, AnOpenKeyFolderIsTightened) {
    const QString folder = QFileInfo(KeyFile()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The order matters: the first pass protects without a key and thereby makes the one that the
    // second pass expects to find.
    for (const bool keyExists : {false, true}) {
        SCOPED_TRACE(keyExists ? "with a key" : "without a key");
        ASSERT_EQ(QFileInfo::exists(KeyFile()), keyExists);
        // Set on every pass, because the first pass has already closed the key folder and the mode
        // mkpath gives depends on the umask.
        for (const QString& path : {Temporary.Location.DataDir, folder})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        EXPECT_EQ(Unprotect(Protect(QStringLiteral("secret"))), QStringLiteral("secret"));
        EXPECT_EQ(ModeOf(folder), 0700);
        EXPECT_EQ(ModeOf(Temporary.Location.DataDir), 0755) << "the folders above are not ours";
    }
}

TEST_F(DataProtectionTest, AKeyThatCannotBeReplacedFailsLoudly) {
    // Puts a folder where the key file belongs, with another folder inside it, so that it cannot
    // simply be removed as an empty one could. The text in brackets in the message is the system's
    // own for this error.
    ASSERT_TRUE(QDir().mkpath(KeyFile() + QStringLiteral("/inside")));
    try {
        Protect(QStringLiteral("secret"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Failed to protect the password: the key file '%1' is not a "
                                 "regular file and cannot be replaced (Is a directory)")
                      .arg(KeyFile())
                      .toStdString());
    }
}

// A key made while reading could not open data protected earlier, so reading leaves the folder as
// it was.
TEST_F(DataProtectionTest, UnprotectNeverMakesAKey) {
    EXPECT_EQ(Unprotect(QByteArray(80, 'x')), QString());
    EXPECT_FALSE(QFileInfo::exists(KeyFile()));
}

TEST_F(DataProtectionTest, NoClearPasswordOnDisk) {
    const QString password = QStringLiteral("Sup3r-Geheim-ÄÖÜ");
    {
        // The store lives only in this block, so it is closed before its file is searched below.
        // Here the machine identity is left to its default, as in ordinary use.
        TRegistryIniFile store(QStringLiteral("Software\\Vanterm\\"), Temporary.Location);
        store.WriteBinaryData(QStringLiteral("VM201"), QStringLiteral("Pwd"),
                              ProtectPassword(password, Temporary.Location));
        EXPECT_EQ(
            UnprotectPassword(store.ReadBinaryData(QStringLiteral("VM201"), QStringLiteral("Pwd")),
                              Temporary.Location),
            password);
        ASSERT_FALSE(store.FileName().isEmpty());
    }
    QByteArray utf16;
    // Builds the password's UTF-16 bytes, low byte first: S, which is 0x53, becomes 53 00, and is
    // searched for below as "53,00" in the hex form too.
    for (const QChar character : password) {
        utf16.append(static_cast<char>(character.unicode() & 0xFF));
        utf16.append(static_cast<char>(character.unicode() >> 8));
    }
    const QString files[] = {
        TRegistryIniFile::StoreFileName(QStringLiteral("Software\\Vanterm\\"), Temporary.Location),
        KeyFile(),
    };
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray bytes = ReadFileBytes(file);
        // An empty or unreadable file would pass the searches below without proving anything.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains(password.toUtf8()));
        EXPECT_FALSE(bytes.contains(utf16));
        // Nor in the hex form the settings file writes binary data in.
        EXPECT_FALSE(bytes.contains(utf16.toHex(',')));
    }
}

TEST_F(DataProtectionTest, ProtectFailsLoudlyWithoutAPlaceForTheKey) {
    // A regular file where the data folder should be keeps the key folder from being created.
    // Protect must throw then, since an empty result could be stored in place of the password.
    ASSERT_TRUE(WriteFileBytes(Temporary.Location.DataDir, "a file, not a folder"));
    EXPECT_THROW(Protect(QStringLiteral("secret")), Exception);
    EXPECT_THROW(ProtectPassword(QStringLiteral("secret"), SettingsLocation{}, ThisMachine),
                 Exception);
}

// The identity is the machine's ID as systemd and D-Bus keep it (32 lower-case hex digits on
// one line), read from the first of the two files that holds one; empty only where neither
// does. Read here with plain file reads, not the code under test.
bool SodiumLoaded() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it,
    // so asking does not change the answer. A handle obtained this way counts as a use, which
    // dlclose gives back.
    void* library = dlopen(RELVANE_SODIUM_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

// Most runs of vm201ctl and the bridge never touch a stored password, and loading the
// cryptography library would cost each of them: it comes only with the first password that
// is protected or recovered, not with data too short to hold one.
TEST_F(DataProtectionTest, TheCryptographyLibraryIsLoadedOnlyWhenAPasswordNeedsIt) {
    // The library is loaded for the whole process, so any earlier test that protected a password
    // spoils the starting point. The check takes full effect only when this test runs first or
    // alone.
    if (SodiumLoaded())
        GTEST_SKIP() << "an earlier test in this process loaded it";
    EXPECT_EQ(Unprotect(QByteArray("short")), QString());
    EXPECT_FALSE(SodiumLoaded());
    EXPECT_EQ(Unprotect(Protect(QStringLiteral("secret"))), QStringLiteral("secret"));
    EXPECT_TRUE(SodiumLoaded());
}

TEST(MachineIdentityTest, IsTheMachineIdOfThisSystem) {
    QByteArray expected;
    // The order decides: the second file counts only if the first is missing or blank. Trimming
    // removes the line end.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        expected = ReadFileBytes(QString::fromLatin1(path)).trimmed();
        if (!expected.isEmpty())
            break;
    }
    const QByteArray identity = MachineIdentity();
    EXPECT_EQ(identity, expected);
    // Comes after the comparison, so a system without an ID has still shown that the identity is
    // empty there.
    if (expected.isEmpty())
        GTEST_SKIP() << "this system keeps no machine ID";
    EXPECT_EQ(identity.size(), 32);
    for (const char digit : identity)
        EXPECT_TRUE((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')) << digit;
    EXPECT_EQ(MachineIdentity(), identity) << "the same every time";
}

} // namespace
