/*
 * Runs the real main window against a temporary settings store and checks what it loads at start,
 * what it writes at close, and what it tells the user when either fails. Most tests put values or
 * raw bytes into the store, call Start, look at the widgets and at the recorded message boxes in
 * Boxes, close, and open the store again. Order matters: the window reads its settings at start
 * and writes them at close, so a test must write to the store before Start or between Close and
 * Restart. Tables of cases cover kept kinds, failed saves, damaged values and loads that stop
 * early.
 */
#include "MainWindowFixture.h"

#include "CardSession.h"
#include "DataProtection.h"
#include "FileSizeLimit.h"
#include "RegistryIniFile.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <sys/resource.h>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

// A file that cannot be opened gives an empty array, the same as an empty file, so
// before-and-after comparisons also work where no store file exists.
QByteArray Contents(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first and replaces what was there. A failed ASSERT returns from this
// function only, not from the calling test.
void WriteFile(const QString& fileName, const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
}

// Starts and closes the real window against a temporary home, and looks into its store.
class Settings : public MainWindowTest {
protected:
    TRegistryIniFile Store() const { return TRegistryIniFile(Root, Location()); }

    // For closes that must succeed. Tests that expect the window to stay call Form->close()
    // themselves, because a window still visible is a failure here.
    void Close() {
        Form->close();
        ASSERT_FALSE(Form->isVisible()) << "the close was abandoned";
    }

    // Does not close the window first: without a Close before it, nothing here asks for a save,
    // which stands for a run that was killed. Boxes is cleared so that later counts concern the
    // new run only.
    void Restart(const QStringList& arguments = {}) {
        Owner.reset();
        Boxes.clear();
        Start(arguments);
    }

    // Gives the path without opening a store, so that tests can place raw bytes there before the
    // start or compare the file afterwards.
    QString StoreFile() const { return TRegistryIniFile::StoreFileName(Root, Location()); }
};

TEST_F(Settings, NothingStoredGivesDefaultsAndTheFirstCloseStoresAllValues) {
    Start();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(Form->Ui().PortEdit->text(), "9760");
    EXPECT_FALSE(Form->Ui().AutoConnectCheckBox->isChecked());
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    Close();
    TRegistryIniFile store = Store();
    // These values must exist even though the user changed nothing; the first close writes
    // defaults too.
    for (const char* name :
         {"Host", "Port", "AutoConnect", "OneRelay", "UserName", "SavePwd", "Pwd", "MainForm"})
        EXPECT_TRUE(store.ValueExists(Section, name)) << name;
    EXPECT_EQ(store.GetDataType(Section, "Port"), TRegDataType::rdInteger);
    EXPECT_EQ(store.ReadInteger(Section, "Port", 0), 9760);
    // The "?" fallback tells a stored value from a missing one. For Pwd below it separates an
    // empty string that was written from no value at all.
    EXPECT_EQ(store.ReadString(Section, "AutoConnect", "?"), "0");
    EXPECT_EQ(store.ReadString(Section, "Pwd", "?"), "");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Settings, ChangesSurviveARestart) {
    // The mode is given only on this command line. The restart below has no arguments, so a
    // checked OneRelayAction there can only come from the store.
    Start({"-s", "one"});
    Form->Ui().HostEdit->setText("card.lan");
    Form->Ui().PortEdit->setText("9761");
    Form->Ui().AutoConnectCheckBox->setChecked(false);
    Form->move(120, 140);
    // The position is read back rather than taken as 120, 140, because the platform may place the
    // window elsewhere.
    const QPoint placed = Form->pos();
    Close();
    Restart();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan");
    EXPECT_EQ(Form->Ui().PortEdit->text(), "9761");
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked())
        << "a mode from the command line is stored too";
    EXPECT_EQ(Form->pos(), placed);
}

struct StoredCase {
    const char* name;
    // Runs before the window exists. The port of the fake card is passed in for cases that make
    // the window connect at start.
    std::function<void(TRegistryIniFile&, int cardPort)> store;
    std::function<void(TMainForm&)> check;
    // Runs on a store opened after the close and sees what the window wrote back.
    std::function<void(TRegistryIniFile&)> checkAfterClose;
};

void PrintTo(const StoredCase& test, std::ostream* out) {
    *out << test.name;
}

class StoredValues : public Settings, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, AreReadAndWrittenBack) {
    {
        TRegistryIniFile store = Store();
        GetParam().store(store, Card.Port());
    }
    Start();
    GetParam().check(*Form);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
    Close();
    TRegistryIniFile store = Store();
    GetParam().checkAfterClose(store);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValues,
    ::testing::Values(
        StoredCase{"PortAsStringKeepsItsKind",
                   [](TRegistryIniFile& s, int) { s.WriteString(Section, "Port", "8080"); },
                   [](TMainForm& f) { EXPECT_EQ(f.Ui().PortEdit->text(), "8080"); },
                   [](TRegistryIniFile& s) {
                       // The port is written back in the kind it was found in. With nothing stored
                       // it becomes an integer, as the first test shows.
                       EXPECT_EQ(s.GetDataType(Section, "Port"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "Port", ""), "8080");
                   }},
        StoredCase{"AutoConnectAsIntegerWrittenAsString",
                   [](TRegistryIniFile& s, int cardPort) {
                       // This makes the window connect during the start, so the port must be the
                       // fake card's and not the default.
                       s.WriteInteger(Section, "AutoConnect", 1);
                       s.WriteInteger(Section, "Port", cardPort);
                   },
                   [](TMainForm& f) { EXPECT_TRUE(f.Ui().AutoConnectCheckBox->isChecked()); },
                   [](TRegistryIniFile& s) {
                       // Unlike the port, a flag does not keep its kind: the integer 1 comes back
                       // as the string "1".
                       EXPECT_EQ(s.GetDataType(Section, "AutoConnect"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "AutoConnect", ""), "1");
                   }},
        StoredCase{"AutoReconnectAsIntegerWrittenAsString",
                   [](TRegistryIniFile& s, int) { s.WriteInteger(Section, "AutoReconnect", 1); },
                   [](TMainForm& f) {
                       // Both the action and its menu item are checked, since the loaded state has
                       // to reach the menu as well.
                       EXPECT_TRUE(f.Ui().AutoReconnectAction->Checked());
                       EXPECT_TRUE(f.Ui().MIAutoReconnect->isChecked());
                   },
                   [](TRegistryIniFile& s) {
                       EXPECT_EQ(s.GetDataType(Section, "AutoReconnect"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "AutoReconnect", ""), "1");
                   }},
        StoredCase{"EmptyHostStaysEmpty",
                   [](TRegistryIniFile& s, int) { s.WriteString(Section, "Host", ""); },
                   [](TMainForm& f) { EXPECT_EQ(f.Ui().HostEdit->text(), ""); },
                   [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "Host", "?"), ""); }},
        StoredCase{"SavedConnectionPortAsStringIsOfferedAndKeepsItsKind",
                   [](TRegistryIniFile& s, int) {
                       // Only port and activity are stored for connection 3, so the menu text
                       // below combines the default name and host with 8080. Without Active it
                       // would not be offered.
                       s.WriteString("VM201\\Connections\\3", "Port", "8080");
                       s.WriteString("VM201\\Connections\\3", "Active", "1");
                   },
                   [](TMainForm& f) {
                       const auto* item = f.Ui().MIFile->findChild<QAction*>("SavedConnection3");
                       // The ASSERT leaves only this lambda; it keeps the next line from using a
                       // null pointer.
                       ASSERT_NE(item, nullptr);
                       EXPECT_EQ(item->text(), "&3 Connection 3 (127.0.0.1:8080)");
                   },
                   [](TRegistryIniFile& s) {
                       EXPECT_EQ(s.GetDataType("VM201\\Connections\\3", "Port"),
                                 TRegDataType::rdString);
                   }},
        StoredCase{"PasswordNotReadWhenNotSaved",
                   [](TRegistryIniFile& s, int) {
                       // Pwd holds an integer, a kind that would be a fault if it were read. With
                       // SavePwd at 0 the start shows no box, and the close replaces it with an
                       // empty string.
                       s.WriteString(Section, "SavePwd", "0");
                       s.WriteInteger(Section, "Pwd", 5);
                       s.WriteString(Section, "UserName", "bob");
                   },
                   [](TMainForm&) {},
                   [](TRegistryIniFile& s) {
                       EXPECT_EQ(s.ReadString(Section, "UserName", ""), "bob");
                       EXPECT_EQ(s.GetDataType(Section, "Pwd"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "Pwd", "?"), "");
                   }}),
    [](const auto& row) { return std::string(row.param.name); });

// A run without a sign-in stores back what it loaded; a plain-text password is then protected.
TEST_F(Settings, PlainTextPasswordIsUsedThenStoredProtected) {
    {
        TRegistryIniFile store = Store();
        store.WriteString(Section, "UserName", "alice");
        store.WriteString(Section, "SavePwd", "1");
        store.WriteString(Section, "Pwd", "s3cret");
    }
    Start();
    ConnectToCard();
    // Captured by reference in both dialog handlers, which run later, when the card's 'A' frame
    // makes the window ask for the sign-in.
    QString shownPassword;
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        shownPassword = form.txtPassword->text();
        return int(QDialog::Accepted);
    };
    Card.Send(FakeCard::Frame('A'));
    // The bytes 73 33 63 72 65 74 are "s3cret" in ASCII, so the plain-text password was really
    // sent, not just shown. 0E is 14, the number of bytes in the frame.
    ASSERT_EQ(FramesReceived(2)[1], "02 0E 57 73 33 63 72 65 74 00 00 00 45 03");
    EXPECT_EQ(shownPassword, "s3cret");
    Close();
    TRegistryIniFile store = Store();
    ASSERT_EQ(store.GetDataType(Section, "Pwd"), TRegDataType::rdBinary);
    // Unprotecting needs the same location that the window used.
    EXPECT_EQ(UnprotectPassword(store.ReadBinaryData(Section, "Pwd"), Location()), "s3cret");
    QFile file(store.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // The file as a whole is searched, so a plain copy left under another value would be found
    // too.
    EXPECT_FALSE(contents.contains("s3cret"));
    // Looks for "s3c" as UTF-16, two bytes a character. The size 6 is needed because the text
    // contains zero bytes and would otherwise end after "s". The literal is split because "\03" in
    // one piece would be read as a single octal escape.
    EXPECT_FALSE(contents.contains(QByteArray("s\0"
                                              "3\0"
                                              "c\0",
                                              6)));

    Restart();
    // Drops the frames of the first run, so that they are not taken for those of the second.
    Card.ClearReceived();
    ConnectToCard();
    // This time the dialog is cancelled. That ends the connection, so waiting for the disconnect
    // below also waits until the handler has noted the password.
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        shownPassword = form.txtPassword->text();
        return int(QDialog::Rejected);
    };
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_EQ(shownPassword, "s3cret") << "the protected password comes back at the next start";
}

TEST_F(Settings, UncheckingSavePasswordClearsTheStoredOne) {
    {
        TRegistryIniFile store = Store();
        // A saved password is stored first; otherwise an empty Pwd at the end would prove nothing.
        store.WriteString(Section, "SavePwd", "1");
        store.WriteString(Section, "Pwd", "old");
    }
    Start();
    ConnectToCard();
    Dialog->RunModal = [](TAuthenticationForm& form) {
        form.txtUsername->setText("u");
        form.SavePasswordCheckBox->setChecked(false);
        return int(QDialog::Accepted);
    };
    Card.Send(FakeCard::Frame('A'));
    // Waits for the reply to the sign-in, so that the dialog's values have been taken over before
    // the window closes. The frames themselves do not matter here.
    FramesReceived(2);
    Close();
    TRegistryIniFile store = Store();
    EXPECT_EQ(store.ReadString(Section, "SavePwd", ""), "0");
    EXPECT_EQ(store.ReadString(Section, "Pwd", "?"), "");
    EXPECT_EQ(store.ReadString(Section, "UserName", ""), "u");
}

TEST_F(Settings, EmptyPortAbandonsTheCloseAfterHostIsStored) {
    Start();
    Form->Ui().HostEdit->setText("new.host");
    // An empty text is no integer, so the save fails when it reaches the port.
    Form->Ui().PortEdit->clear();
    // Changed from its default only as a marker: the value must be missing after the failed save
    // and present after the good one.
    Form->Ui().AutoConnectCheckBox->setChecked(true);
    Form->close();
    EXPECT_TRUE(Form->isVisible()) << "No, the default answer, keeps the window open";
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Question);
    EXPECT_EQ(Boxes[0].text, "The settings could not be saved: '' is not a valid integer value.\n\n"
                             "Close without saving?");
    {
        // The save has no rollback. MainForm and Host come before the port and stay written;
        // AutoConnect comes after it and is not reached.
        TRegistryIniFile store = Store();
        EXPECT_EQ(store.ReadString(Section, "Host", ""), "new.host");
        EXPECT_TRUE(store.ValueExists(Section, "MainForm"));
        EXPECT_FALSE(store.ValueExists(Section, "AutoConnect")) << "nothing after Host is written";
    }
    // The window that refused to close can be put right and closed normally, and this second save
    // gets through to AutoConnect.
    Form->Ui().PortEdit->setText("9760");
    Close();
    EXPECT_TRUE(Store().ReadBool(Section, "AutoConnect", false));
}

// Ended from outside (a signal, the session's end), nobody is there to answer: the same save
// failure closes the window without a box, and what was written before it stays.
TEST_F(Settings, AnEndFromOutsideClosesWithoutAskingWhenTheSaveFails) {
    Start();
    Form->Ui().HostEdit->setText("new.host");
    Form->Ui().PortEdit->clear();
    // Host is written before the empty port stops the save, so new.host is expected in the store
    // even though the window closes with an error.
    Form->CloseFromOutside();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
    EXPECT_EQ(Store().ReadString(Section, "Host", ""), "new.host");
}

// The session manager's commit saves and leaves the window open, to save again at its close.
TEST_F(Settings, TheSessionsCommitSavesAndTheWindowStays) {
    Start();
    Form->Ui().HostEdit->setText("first.host");
    Form->SaveForSessionEnd();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Store().ReadString(Section, "Host", ""), "first.host");
    Form->Ui().HostEdit->setText("second.host");
    // Saves once more while the window is open. The second host must replace the first, so an
    // earlier commit does not use up the window's right to save.
    Form->SaveUnlessClosed();
    EXPECT_EQ(Store().ReadString(Section, "Host", ""), "second.host");
    Close();
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Settings, LoadErrorEndsFormCreateButTheWindowShows) {
    {
        TRegistryIniFile store = Store();
        // AutoConnect is loaded before UserName, so it is applied. The integer in UserName then
        // stops the load, and with it the command line and the automatic connection that would
        // follow.
        store.WriteString(Section, "AutoConnect", "1");
        store.WriteInteger(Section, "UserName", 3);
    }
    Start({"-c", "from.command.line"});
    EXPECT_TRUE(Form->isVisible());
    // ASSERT guards the use of Boxes[0] below.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].text.startsWith("Invalid data type for 'UserName'\n\n"))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "127.0.0.1") << "the command line is not applied";
    EXPECT_TRUE(Form->Ui().AutoConnectCheckBox->isChecked())
        << "values before the bad one are applied";
    // An automatic connection would have started before the window showed, and would still
    // be under way or have left its reason.
    EXPECT_EQ(Form->Session().CurrentState(), TCardSession::State::Stopped)
        << "an automatic connection";
    EXPECT_EQ(Form->Session().StopReason().toStdString(), "") << "an automatic connection";
}

TEST_F(Settings, AutoConnectConnectsAtStart) {
    {
        TRegistryIniFile store = Store();
        store.WriteString(Section, "AutoConnect", "1");
        store.WriteInteger(Section, "Port", Card.Port());
    }
    Start();
    // The card accepting the client and the window noticing the connection are separate events, so
    // each is waited for.
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Disconnect");
}

TEST_F(Settings, AutoReconnectIsOffUntilTurnedOnThenStoredAndRestored) {
    Start();
    EXPECT_FALSE(Form->Ui().AutoReconnectAction->Checked());
    Close();
    EXPECT_EQ(Store().ReadString(Section, "AutoReconnect", "?"), "0");

    Restart();
    EXPECT_FALSE(Form->Ui().AutoReconnectAction->Checked());
    // Turns the option on as the user would, through the action; the close then has to store "1"
    // instead of "0".
    Form->Ui().AutoReconnectAction->Execute();
    Close();
    EXPECT_EQ(Store().ReadString(Section, "AutoReconnect", "?"), "1");

    // Restored, it is used by the automatic connect at start.
    {
        // Written after the close and before the restart. A window still open would overwrite
        // AutoConnect with its own state when it closed.
        TRegistryIniFile store = Store();
        store.WriteString(Section, "AutoConnect", "1");
        store.WriteInteger(Section, "Port", Card.Port());
    }
    Restart();
    EXPECT_TRUE(Form->Ui().AutoReconnectAction->Checked());
    EXPECT_TRUE(Form->Ui().MIAutoReconnect->isChecked());
    ASSERT_TRUE(Card.WaitForClient());
    EXPECT_EQ(&Form->VM201(), &Form->Session().Card());
    // Lets calls that are already queued run first, so that a box they might show is counted by
    // the check below.
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
}

struct SaveFailureCase {
    const char* name;
    // Before the start: what makes the save fail.
    std::function<void(const SettingsLocation&, const QString& storeFile)> arrange;
    // A full disk: the close runs under a file size limit (root ignores folder modes).
    bool fileSizeLimit;
    // Part of the reason the box gives.
    const char* reason;
};

void PrintTo(const SaveFailureCase& test, std::ostream* out) {
    *out << test.name;
}

class SaveFailure : public Settings, public ::testing::WithParamInterface<SaveFailureCase> {
protected:
    // The limit object lives to the end of this function, so only the close runs under it and not
    // the start or the later look at the files. The ASSERT keeps a case from passing when no limit
    // was set.
    void CloseUnderTheCasesLimits() {
        if (!GetParam().fileSizeLimit) {
            Form->close();
            return;
        }
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        Form->close();
    }
};

// A store that cannot be written must not make the window impossible to close: the box says
// what failed and asks; No (the default) keeps the window, Yes closes without saving.
TEST_P(SaveFailure, AsksWhetherToCloseWithoutSaving) {
    // The obstacle must be in place before the start, since some cases depend on what the window
    // finds in the store file.
    GetParam().arrange(Location(), StoreFile());
    Start();
    // A damaged store file already gives a box at start, so the boxes of the two closes are
    // counted from here.
    const size_t shownAtStart = Boxes.size();
    const QByteArray before = Contents(StoreFile());

    CloseUnderTheCasesLimits();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.size(), shownAtStart + 1);
    const MessageBox::Shown& box = Boxes.back();
    EXPECT_EQ(box.kind, MessageBox::Kind::Question);
    // MainForm is the first value the save writes, so it is the one named whatever the cause.
    EXPECT_TRUE(
        box.text.startsWith("The settings could not be saved: Failed to set data for 'MainForm' ("))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(GetParam().reason)) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(").\n\nClose without saving?")) << box.text.toStdString();
    // A failed save must leave the file as it was, byte for byte, with no half-written contents.
    EXPECT_EQ(Contents(StoreFile()), before);

    // The answer is set just before the close that needs it; the first close had to get the
    // default, No.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    CloseUnderTheCasesLimits();
    EXPECT_FALSE(Form->isVisible()) << "Yes closes";
    EXPECT_EQ(Boxes.size(), shownAtStart + 2);
    EXPECT_EQ(Contents(StoreFile()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(
        SaveFailureCase{"ConfigFolderIsAFile",
                        [](const SettingsLocation&, const QString& storeFile) {
                            // With a plain file where the folder should be, creating the folder
                            // fails even for root.
                            WriteFile(QFileInfo(storeFile).path(), "a file");
                        },
                        false, "cannot be created"},
        SaveFailureCase{"DiskFull",
                        [](const SettingsLocation& location, const QString&) {
                            // Leaves a small valid store behind, so the comparison of the file
                            // before and after has real contents to protect. The limit itself
                            // applies only at the close.
                            TRegistryIniFile(Root, location).WriteString(Section, "Host", "h");
                        },
                        true, "File too large"},
        SaveFailureCase{"EveryBackupNameTaken",
                        [](const SettingsLocation&, const QString& storeFile) {
                            // A damaged file is to be kept under a backup name before it is
                            // replaced. With ".bak" and ".bak.2" to ".bak.100" all present, the
                            // 100 names are used up and the save has to give up.
                            WriteFile(storeFile, "damaged");
                            WriteFile(storeFile + ".bak", "taken");
                            for (int number = 2; number <= 100; ++number)
                                WriteFile(storeFile + QStringLiteral(".bak.%1").arg(number),
                                          "taken");
                        },
                        false, "is taken"},
        SaveFailureCase{"NoRoomLeftInTheFile",
                        [](const SettingsLocation&, const QString& storeFile) {
                            // The text around the filler is 46 bytes, so the file ends 14 bytes
                            // below the maximum. It can still be loaded, but the section line for
                            // VM201 alone needs more room than that.
                            WriteFile(storeFile,
                                      "REGEDIT4\n[Software\\Vanterm\\Other]\n\"Filler\"=\"" +
                                          QByteArray(TRegistryIniFile::MaximumFileSize - 60, 'x') +
                                          "\"\n");
                        },
                        false, "would grow beyond 1 MiB"}),
    [](const auto& row) { return std::string(row.param.name); });

// When only the password cannot be protected, everything else is saved, the password is stored
// empty, the user is told once, and the window closes.
TEST_F(Settings, APasswordThatCannotBeProtectedIsTheOnlyThingLost) {
    {
        // The password starts as plain text, which can be read without a key; the key is first
        // needed when the close protects it.
        TRegistryIniFile store = Store();
        store.WriteString(Section, "UserName", "alice");
        store.WriteString(Section, "SavePwd", "1");
        store.WriteString(Section, "Pwd", "s3cret");
    }
    // The subfolder keeps the folder from being empty, so the key file can neither be opened there
    // nor take its place.
    ASSERT_TRUE(QDir().mkpath(ProtectionKeyFileName(Location()) + "/inside"))
        << "a folder where the key belongs";
    Start();
    Form->Ui().HostEdit->setText("new.host");
    // Unlike a failed save, this does not keep the window open: the box is a warning, not a
    // question.
    Close();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_TRUE(Boxes[0].text.startsWith("The password was not saved: Failed to protect the "
                                         "password: the key file '" +
                                         ProtectionKeyFileName(Location()) + "'"))
        << Boxes[0].text.toStdString();
    EXPECT_TRUE(Boxes[0].text.endsWith("The other settings were saved. Enter the password again "
                                       "when the card asks for it."))
        << Boxes[0].text.toStdString();
    TRegistryIniFile store = Store();
    EXPECT_EQ(store.ReadString(Section, "Host", ""), "new.host");
    EXPECT_EQ(store.ReadString(Section, "UserName", ""), "alice");
    // The wish to save the password stays on; only the password is lost, so the next sign-in can
    // store it again.
    EXPECT_EQ(store.ReadString(Section, "SavePwd", ""), "1");
    EXPECT_EQ(store.GetDataType(Section, "Pwd"), TRegDataType::rdString);
    EXPECT_EQ(store.ReadString(Section, "Pwd", "?"), "");
    EXPECT_TRUE(store.ValueExists(Section, "MainForm"));
    // The original plain text must be gone from the file as well, not left in place because
    // protecting it failed.
    EXPECT_FALSE(Contents(StoreFile()).contains("s3cret"));
}

struct DamagedCase {
    const char* name;
    std::function<void(TRegistryIniFile&)> store;
    // Runs twice, after the first start and after the restart, so the default has to hold both
    // times.
    std::function<void(TMainForm&)> check;
    // The line of the start-up box that names the value.
    const char* reported;
    std::function<void(TRegistryIniFile&)> checkAfterClose;
};

void PrintTo(const DamagedCase& test, std::ostream* out) {
    *out << test.name;
}

class DamagedValues : public Settings, public ::testing::WithParamInterface<DamagedCase> {};

// A damaged value of the main settings or of a saved connection is named in a box at start,
// with the file it is in, starts from its default, and is stored as the default at once: a run
// that ends without saving (killed) does not bring the box back.
TEST_P(DamagedValues, AreReportedOnceAndStartFromTheirDefaults) {
    {
        TRegistryIniFile store = Store();
        // A good value beside the damaged one; it shows that the load goes on past the damage.
        store.WriteString(Section, "Host", "card.lan");
        GetParam().store(store);
    }
    Start();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Warning);
    // The added line break makes the match reach the end of the line, so a message with more text
    // after it would not pass.
    EXPECT_TRUE(Boxes[0].text.contains(QString::fromUtf8(GetParam().reported) + "\n"))
        << Boxes[0].text.toStdString();
    EXPECT_TRUE(Boxes[0].text.contains(QStringLiteral("'%1'").arg(StoreFile())))
        << Boxes[0].text.toStdString();
    EXPECT_TRUE(Boxes[0].text.endsWith("They have been stored again with their defaults."))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan") << "the rest loads";
    GetParam().check(*Form);

    // There is no Close before this. The empty Boxes below therefore shows that the start itself
    // had stored the default.
    Restart();
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan");
    GetParam().check(*Form);
    Close();
    TRegistryIniFile store = Store();
    GetParam().checkAfterClose(store);
}

// The cases cover the main section and the saved connections, whose messages begin with the
// connection's number. 65536 is the first port above the range, and 9 lies outside the 0 to 5
// allowed for Connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedValues,
    ::testing::Values(
        DamagedCase{
            "PortAsText", [](TRegistryIniFile& s) { s.WriteString(Section, "Port", "abc"); },
            [](TMainForm& f) { EXPECT_EQ(f.Ui().PortEdit->text(), "9760"); },
            "the value abc of 'Port' is not a number from 1 to 65535",
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "Port", ""), "9760"); }},
        DamagedCase{
            "PortOutOfRange", [](TRegistryIniFile& s) { s.WriteInteger(Section, "Port", 65536); },
            [](TMainForm& f) { EXPECT_EQ(f.Ui().PortEdit->text(), "9760"); },
            "the value 65536 of 'Port' is not a number from 1 to 65535",
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadInteger(Section, "Port", 0), 9760); }},
        DamagedCase{
            "AutoConnectAsText",
            [](TRegistryIniFile& s) { s.WriteString(Section, "AutoConnect", "yes"); },
            [](TMainForm& f) { EXPECT_FALSE(f.Ui().AutoConnectCheckBox->isChecked()); },
            "the value yes of 'AutoConnect' is not 1 (on) or 0 (off)",
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "AutoConnect", ""), "0"); }},
        DamagedCase{"AutoReconnectAsText",
                    [](TRegistryIniFile& s) { s.WriteString(Section, "AutoReconnect", "yes"); },
                    [](TMainForm& f) { EXPECT_FALSE(f.Ui().AutoReconnectAction->Checked()); },
                    "the value yes of 'AutoReconnect' is not 1 (on) or 0 (off)",
                    [](TRegistryIniFile& s) {
                        EXPECT_EQ(s.ReadString(Section, "AutoReconnect", ""), "0");
                    }},
        DamagedCase{
            "OneRelayOutOfRange",
            [](TRegistryIniFile& s) { s.WriteInteger(Section, "OneRelay", 2); },
            [](TMainForm& f) { EXPECT_FALSE(f.Ui().OneRelayAction->Checked()); },
            "the value 2 of 'OneRelay' is not 1 (on) or 0 (off)",
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "OneRelay", ""), "0"); }},
        DamagedCase{
            "ConnectionInUseOutOfRange",
            [](TRegistryIniFile& s) { s.WriteInteger(Section, "Connection", 9); },
            [](TMainForm&) {}, "the value 9 of 'Connection' is not a number from 0 to 5",
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadInteger(Section, "Connection", -1), 0); }},
        DamagedCase{
            "SavedConnectionActiveAsText",
            [](TRegistryIniFile& s) { s.WriteString("VM201\\Connections\\1", "Active", "yes"); },
            [](TMainForm& f) {
                // The default of Active is off, so the connection must not appear in the menu.
                EXPECT_EQ(f.Ui().MIFile->findChild<QAction*>("SavedConnection1"), nullptr);
            },
            "Connection 1: the value yes of 'Active' is not 1 (on) or 0 (off)",
            [](TRegistryIniFile&) {}},
        DamagedCase{"SavedConnectionPortAsText",
                    [](TRegistryIniFile& s) {
                        // Activity is stored only to get a menu entry, whose text then shows that
                        // port 9760 replaced "abc".
                        s.WriteString("VM201\\Connections\\2", "Active", "1");
                        s.WriteString("VM201\\Connections\\2", "Port", "abc");
                    },
                    [](TMainForm& f) {
                        const auto* item = f.Ui().MIFile->findChild<QAction*>("SavedConnection2");
                        ASSERT_NE(item, nullptr);
                        EXPECT_EQ(item->text(), "&2 Connection 2 (127.0.0.1:9760)");
                    },
                    "Connection 2: the value abc of 'Port' is not a number from 1 to 65535",
                    [](TRegistryIniFile&) {}},
        DamagedCase{
            "SavedConnectionOneRelayOutOfRange",
            [](TRegistryIniFile& s) { s.WriteInteger("VM201\\Connections\\3", "OneRelay", -1); },
            [](TMainForm&) {}, "Connection 3: the value -1 of 'OneRelay' is not 1 (on) or 0 (off)",
            [](TRegistryIniFile&) {}},
        DamagedCase{"SavedConnectionNameOfAnotherKind",
                    [](TRegistryIniFile& s) {
                        s.WriteString("VM201\\Connections\\4", "Active", "1");
                        s.WriteBinaryData("VM201\\Connections\\4", "Name", "\x01");
                    },
                    [](TMainForm& f) {
                        const auto* item = f.Ui().MIFile->findChild<QAction*>("SavedConnection4");
                        ASSERT_NE(item, nullptr);
                        EXPECT_TRUE(item->text().startsWith("&4 Connection 4 ("))
                            << item->text().toStdString();
                    },
                    "Connection 4: Invalid data type for 'Name'",
                    [](TRegistryIniFile& s) {
                        // The fallback is empty, so this passes only if the default name was
                        // really written to the store and not just shown.
                        EXPECT_EQ(s.ReadString("VM201\\Connections\\4", "Name", ""),
                                  "Connection 4");
                    }}),
    [](const auto& row) { return std::string(row.param.name); });

struct FailedLoadCase {
    const char* name;
    // Raw text of one line in the store file, placed directly below the section heading.
    const char* badLine;
    const char* message;
};

void PrintTo(const FailedLoadCase& test, std::ostream* out) {
    *out << test.name;
}

class FailedLoad : public Settings, public ::testing::WithParamInterface<FailedLoadCase> {};

// A load that stops at a value leaves the rest at their defaults, and the close writes all of
// them: the user's file is kept as ".bak" first, and the load's box says so.
TEST_P(FailedLoad, KeepsTheFileBeforeTheFirstSave) {
    // Written by hand so that the backup can be compared byte for byte. Good values follow the bad
    // line, and none of them may be read.
    const QByteArray stored = QByteArray("REGEDIT4\n\n[Software\\Vanterm\\VM201]\n") +
                              GetParam().badLine +
                              "\n\"Port\"=\"8080\"\n\"UserName\"=\"alice\"\n\"SavePwd\"=\"1\"\n"
                              "\"Pwd\"=\"s3cret\"\n";
    WriteFile(StoreFile(), stored);
    Start();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    // Passing both texts to one arg() call fills them in together, so a percent sign in the first
    // cannot be taken for a place marker.
    const QString expected =
        QStringLiteral("%1\n\nThe settings that were not read start from their defaults. A copy "
                       "of the settings file '%2' will be kept as 'settings.reg.bak' when "
                       "settings are next saved.")
            .arg(GetParam().message, StoreFile());
    EXPECT_EQ(Boxes[0].text.toStdString(), expected.toStdString());
    // The file says 8080; the default shows that the load stopped before it reached the port.
    EXPECT_EQ(Form->Ui().PortEdit->text(), "9760");
    EXPECT_FALSE(QFile::exists(StoreFile() + ".bak")) << "nothing is written while loading";

    Close();
    EXPECT_EQ(Contents(StoreFile() + ".bak"), stored);
    // The user name alice is now only in the backup, which is why the copy has to be made before
    // this save.
    EXPECT_EQ(Store().ReadString(Section, "UserName", "?"), "") << "the defaults were saved";
    Restart();
    EXPECT_TRUE(Boxes.empty()) << "the saved file loads";
    Close();
    // By the second close the file loads without a fault, so there is nothing more to keep.
    EXPECT_FALSE(QFile::exists(StoreFile() + ".bak.2")) << "kept once, not at every close";
}

// Both values are read before Port. In the second, "1 2 x 4" fails at the third item, and the
// message names just that item.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoad,
    ::testing::Values(FailedLoadCase{"HostOfTheWrongKind", "\"Host\"=dword:00000001",
                                     "Invalid data type for 'Host'"},
                      FailedLoadCase{"PlacementNotTenIntegers", "\"MainForm\"=\"1 2 x 4\"",
                                     "'x' is not a valid integer value"}),
    [](const auto& row) { return std::string(row.param.name); });

struct NoBackupNameCase {
    const char* name;
    QByteArray stored;
    // The text of the whole start-up box, with %1 where the path of the store file goes.
    const char* expected;
};

void PrintTo(const NoBackupNameCase& test, std::ostream* out) {
    *out << test.name;
}

class NoBackupNameFree : public Settings, public ::testing::WithParamInterface<NoBackupNameCase> {};

// With every backup name taken, the start-up box names no copy that will never be made: it
// says why none can be, and the close then asks before ending without saving.
TEST_P(NoBackupNameFree, TheStartUpBoxSaysNoCopyCanBeKept) {
    // The contents differ by case, but the taken names are the same: ".bak" and ".bak.2" to
    // ".bak.100".
    WriteFile(StoreFile(), GetParam().stored);
    WriteFile(StoreFile() + ".bak", "taken");
    for (int number = 2; number <= 100; ++number)
        WriteFile(StoreFile() + QStringLiteral(".bak.%1").arg(number), "taken");
    Start();
    ASSERT_EQ(Boxes.size(), 1u);
    const QString expected = QString::fromUtf8(GetParam().expected).arg(StoreFile());
    EXPECT_EQ(Boxes[0].text.toStdString(), expected.toStdString());
    // Two quotes with nothing between them would mean that the box named a copy without having a
    // name for it.
    EXPECT_FALSE(Boxes[0].text.contains("''"));

    Form->close();
    EXPECT_TRUE(Form->isVisible()) << "No, the default, keeps the window";
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].kind, MessageBox::Kind::Question);
    EXPECT_TRUE(Boxes[1].text.contains("every name from 'settings.reg.bak' to "
                                       "'settings.reg.bak.100' is taken"))
        << Boxes[1].text.toStdString();
    // With no copy possible, the user's file must not be overwritten, even though the window tried
    // to save.
    EXPECT_EQ(Contents(StoreFile()), GetParam().stored);
}

// The two cases reach the same dead end differently. "damaged" lacks the header, so the file
// cannot be read at all; the other file is well formed, but its Host is a number and stops the
// load.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoBackupNameFree,
    ::testing::Values(
        NoBackupNameCase{
            "UnreadableFile", "damaged",
            "The settings file '%1' cannot be read (line 1: the REGEDIT4 header is missing). "
            "Default settings are used; the file cannot be kept "
            "beside it (every name from 'settings.reg.bak' to "
            "'settings.reg.bak.100' is taken), so settings cannot be saved until "
            "one of those names is free."},
        NoBackupNameCase{"LoadStoppedAtAValue",
                         "REGEDIT4\n\n[Software\\Vanterm\\VM201]\n\"Host\"=dword:00000001\n",
                         "Invalid data type for 'Host'\n\nThe settings that were not read start "
                         "from their defaults. No copy of the settings file '%1' can be kept "
                         "(every name from 'settings.reg.bak' to 'settings.reg.bak.100' is "
                         "taken), so the settings cannot be saved until one of those names is "
                         "free."}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
