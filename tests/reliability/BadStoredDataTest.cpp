/*
 * Starts the program on settings that were damaged beforehand and checks what the user sees and
 * what is left on disk. One parameterized suite writes a broken settings file; the other stores a
 * good one and then spoils the key that protects the saved password. In both, the damage has to be
 * in place before Start, because the settings are loaded there. Message boxes are collected in
 * Boxes, so the tests can count them and compare their text.
 */
#include "MainWindowFixture.h"

#include "DataProtection.h"
#include "RegistryIniFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

// What a store written by a good run looks like, to damage afterwards.
QByteArray GoodStoreText() {
    return "REGEDIT4\n\n[Software\\Vanterm\\VM201]\n\"Host\"=\"card.lan\"\n"
           "\"Port\"=dword:00002621\n\"AutoConnect\"=\"0\"\n";
}

struct DamageCase {
    // Also becomes the last part of the test's name, so only letters, digits and underscores are
    // allowed.
    const char* name;
    // A function, so that the data is built when the test runs and not when the suite is
    // registered.
    std::function<QByteArray()> contents;
};

// Found by GoogleTest through the argument's type; without it the parameter would be printed as
// raw bytes.
void PrintTo(const DamageCase& test, std::ostream* out) {
    *out << test.name;
}

class DamagedSettingsFile : public MainWindowTest,
                            public ::testing::WithParamInterface<DamageCase> {};

// The program starts from the defaults, says what is wrong, and keeps the damaged file for the
// user instead of writing over it.
TEST_P(DamagedSettingsFile, IsReportedKeptAndReplacedOnlyAtClose) {
    const QString fileName = TRegistryIniFile::StoreFileName(Root, Location());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    // Fetched once and kept: the Binary case returns new random bytes on each call, so a second
    // call could not be compared with the backup.
    const QByteArray damaged = GetParam().contents();
    {
        // The inner block closes the file, and so flushes it, before the program reads it.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    Start();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].text.contains(fileName)) << Boxes[0].text.toStdString();
    // The default, although a truncated file still holds a complete Host line: a damaged file is
    // not used in part.
    EXPECT_EQ(Form->Ui().HostEdit->text(), "127.0.0.1");
    Form->close();
    ASSERT_FALSE(Form->isVisible());
    QFile kept(fileName + ".bak");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the damaged file is kept";
    EXPECT_EQ(kept.readAll(), damaged);
    // Read through a new store object with an empty fallback, so the default address can only come
    // from the file written at close.
    EXPECT_EQ(TRegistryIniFile(Root, Location()).ReadString(Section, "Host", ""), "127.0.0.1");
}

// Truncated keeps 60 bytes: 10 for the header and blank line, 25 for the key, 18 for the Host line
// and 7 more, so the text ends right after "Port"= with no value.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettingsFile,
    ::testing::Values(DamageCase{"Truncated", [] { return GoodStoreText().left(60); }},
                      DamageCase{"UnfinishedLine", [] { return GoodStoreText() + "\"Broken=\n"; }},
                      DamageCase{"Binary",
                                 [] {
                                     QByteArray bytes(4096, '\0');
                                     for (char& byte : bytes)
                                         byte = static_cast<char>(
                                             QRandomGenerator::global()->bounded(256));
                                     return bytes;
                                 }},
                      DamageCase{"Huge",
                                 [] {
                                     QByteArray text = GoodStoreText();
                                     // The added lines are well-formed, so only the size is wrong.
                                     // At 1012 bytes a line, 2073 of them take the 93 bytes of
                                     // good text past 2 MiB.
                                     while (text.size() <= 2 * 1024 * 1024)
                                         text += "\"Filler\"=\"" + QByteArray(1000, 'x') + "\"\n";
                                     return text;
                                 }}),
    [](const auto& row) { return std::string(row.param.name); });

class SavedPasswordKey : public MainWindowTest {
protected:
    // A store that holds a saved password protected with the current key.
    void StorePassword(const QString& password) {
        TRegistryIniFile store(Root, Location());
        store.WriteString(Section, "UserName", "alice");
        store.WriteString(Section, "SavePwd", "1");
        // Needs the key file, so that file exists from here on and can be spoiled afterwards.
        store.WriteBinaryData(Section, "Pwd", ProtectPassword(password, Location()));
        store.WriteString(Section, "Host", "card.lan");
    }

    // Connects, lets the card send an A frame, and reads the password field from inside the
    // sign-in dialog, which is then rejected.
    QString PasswordShownAtSignIn() {
        // The stored host is card.lan, but the fake card is reached on the local machine.
        Form->Ui().HostEdit->setText("127.0.0.1");
        ConnectToCard();
        // A marker that cannot be mistaken for an empty password, which is the result the test
        // expects.
        QString shown = "(not shown)";
        Dialog->RunModal = [&](TAuthenticationForm& form) {
            shown = form.txtPassword->text();
            return int(QDialog::Rejected);
        };
        Card.Send(FakeCard::Frame('A'));
        EXPECT_TRUE(WaitUntil([&] { return shown != "(not shown)"; }));
        return shown;
    }
};

struct SpoiledKeyCase {
    const char* name;
    // An ASSERT that fails in here leaves only this function; the test itself runs on.
    std::function<void(const QString& keyFile)> spoil;
    const char* problem; // after "the key file '<path>' "
};

void PrintTo(const SpoiledKeyCase& test, std::ostream* out) {
    *out << test.name;
}

class SpoiledKey : public SavedPasswordKey, public ::testing::WithParamInterface<SpoiledKeyCase> {};

// A spoiled key loses only the saved password, and the user is told why, once: the next close
// makes a new key, and the start after it has nothing to say.
TEST_P(SpoiledKey, LosesOnlyThePasswordAndSaysWhyOnce) {
    StorePassword("s3cret");
    GetParam().spoil(ProtectionKeyFileName(Location()));
    Start();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_EQ(Boxes[0].text.toStdString(),
              QStringLiteral("The saved password was not used: the key file '%1' %2.\n\n"
                             "Enter it again when the card asks for it.")
                  .arg(ProtectionKeyFileName(Location()), GetParam().problem)
                  .toStdString());
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan") << "the other settings load";
    EXPECT_EQ(PasswordShownAtSignIn(), "");
    Form->close();
    ASSERT_FALSE(Form->isVisible());
    // The first window has to go before the second Start, which must load the settings afresh.
    Owner.reset();
    Boxes.clear();
    Start();
    // The message is built only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SpoiledKey,
    ::testing::Values(
        SpoiledKeyCase{"WrongSize",
                       [](const QString& keyFile) {
                           QFile key(keyFile);
                           ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
                           key.write("short");
                       },
                       "is 5 bytes long instead of 32"},
        SpoiledKeyCase{"ReadableByOthers",
                       [](const QString& keyFile) {
                           // Read and write for the owner plus read for others is 0400 + 0200 +
                           // 0004, the mode 0604 named in the message.
                           QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ReadOther);
                       },
                       "can be read or written by other users (mode 0604), so it is no longer "
                       "trusted"},
        SpoiledKeyCase{"Missing",
                       [](const QString& keyFile) { ASSERT_TRUE(QFile::remove(keyFile)); },
                       "is missing"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
