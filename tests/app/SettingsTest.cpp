#include "MainWindowFixture.h"

#include "DataProtection.h"
#include "RegistryIniFile.h"

#include <QFile>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

// Starts and closes the real window against a temporary home, and looks into its store.
class Settings : public MainWindowTest {
protected:
    TRegistryIniFile Store() const { return TRegistryIniFile(Root, Location()); }

    void Close() {
        Form->close();
        ASSERT_FALSE(Form->isVisible()) << "the close was abandoned";
    }

    void Restart(const QStringList& arguments = {}) {
        Owner.reset();
        Start(arguments);
    }
};

TEST_F(Settings, NothingStoredGivesDefaultsAndTheFirstCloseStoresAllValues) {
    Start();
    EXPECT_EQ(Form->HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(Form->PortEdit->text(), "9760");
    EXPECT_FALSE(Form->AutoConnectCheckBox->isChecked());
    EXPECT_FALSE(Form->OneRelayAction->Checked());
    Close();
    TRegistryIniFile store = Store();
    for (const char* name :
         {"Host", "Port", "AutoConnect", "OneRelay", "UserName", "SavePwd", "Pwd", "MainForm"})
        EXPECT_TRUE(store.ValueExists(Section, name)) << name;
    EXPECT_EQ(store.GetDataType(Section, "Port"), TRegDataType::rdInteger);
    EXPECT_EQ(store.ReadInteger(Section, "Port", 0), 9760);
    EXPECT_EQ(store.ReadString(Section, "AutoConnect", "?"), "0");
    EXPECT_EQ(store.ReadString(Section, "Pwd", "?"), "");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Settings, ChangesSurviveARestart) {
    Start({"-s", "one"});
    Form->HostEdit->setText("card.lan");
    Form->PortEdit->setText("9761");
    Form->AutoConnectCheckBox->setChecked(false);
    Form->move(120, 140);
    const QPoint placed = Form->pos();
    Close();
    Restart();
    EXPECT_EQ(Form->HostEdit->text(), "card.lan");
    EXPECT_EQ(Form->PortEdit->text(), "9761");
    EXPECT_TRUE(Form->OneRelayAction->Checked()) << "a mode from the command line is stored too";
    EXPECT_EQ(Form->pos(), placed);
}

struct StoredCase {
    const char* name;
    std::function<void(TRegistryIniFile&, int cardPort)> store;
    std::function<void(TMainForm&)> check;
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
                   [](TMainForm& f) { EXPECT_EQ(f.PortEdit->text(), "8080"); },
                   [](TRegistryIniFile& s) {
                       EXPECT_EQ(s.GetDataType(Section, "Port"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "Port", ""), "8080");
                   }},
        StoredCase{
            "PortNoIntegerGivesDefault",
            [](TRegistryIniFile& s, int) { s.WriteString(Section, "Port", "abc"); },
            [](TMainForm& f) { EXPECT_EQ(f.PortEdit->text(), "9760"); },
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "Port", ""), "9760"); }},
        StoredCase{"AutoConnectAsIntegerWrittenAsString",
                   [](TRegistryIniFile& s, int cardPort) {
                       s.WriteInteger(Section, "AutoConnect", 1);
                       s.WriteInteger(Section, "Port", cardPort);
                   },
                   [](TMainForm& f) { EXPECT_TRUE(f.AutoConnectCheckBox->isChecked()); },
                   [](TRegistryIniFile& s) {
                       EXPECT_EQ(s.GetDataType(Section, "AutoConnect"), TRegDataType::rdString);
                       EXPECT_EQ(s.ReadString(Section, "AutoConnect", ""), "1");
                   }},
        StoredCase{"EmptyHostStaysEmpty",
                   [](TRegistryIniFile& s, int) { s.WriteString(Section, "Host", ""); },
                   [](TMainForm& f) { EXPECT_EQ(f.HostEdit->text(), ""); },
                   [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "Host", "?"), ""); }},
        StoredCase{
            "OneRelayYesIsFalse",
            [](TRegistryIniFile& s, int) { s.WriteString(Section, "OneRelay", "yes"); },
            [](TMainForm& f) { EXPECT_FALSE(f.OneRelayAction->Checked()); },
            [](TRegistryIniFile& s) { EXPECT_EQ(s.ReadString(Section, "OneRelay", ""), "0"); }},
        StoredCase{"PasswordNotReadWhenNotSaved",
                   [](TRegistryIniFile& s, int) {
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
    [](const auto& info) { return std::string(info.param.name); });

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
    QString shownPassword;
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        shownPassword = form.txtPassword->text();
        return int(QDialog::Accepted);
    };
    Card.Send(FakeCard::Frame('A'));
    ASSERT_EQ(FramesReceived(2)[1], "02 0E 57 73 33 63 72 65 74 00 00 00 45 03");
    EXPECT_EQ(shownPassword, "s3cret");
    Close();
    TRegistryIniFile store = Store();
    ASSERT_EQ(store.GetDataType(Section, "Pwd"), TRegDataType::rdBinary);
    EXPECT_EQ(UnprotectPassword(store.ReadBinaryData(Section, "Pwd"), Location()), "s3cret");
    QFile file(store.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_FALSE(contents.contains("s3cret"));
    EXPECT_FALSE(contents.contains(QByteArray("s\0"
                                              "3\0"
                                              "c\0",
                                              6)));

    Restart();
    Card.ClearReceived();
    ConnectToCard();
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
    FramesReceived(2);
    Close();
    TRegistryIniFile store = Store();
    EXPECT_EQ(store.ReadString(Section, "SavePwd", ""), "0");
    EXPECT_EQ(store.ReadString(Section, "Pwd", "?"), "");
    EXPECT_EQ(store.ReadString(Section, "UserName", ""), "u");
}

TEST_F(Settings, EmptyPortAbandonsTheCloseAfterHostIsStored) {
    Start();
    Form->HostEdit->setText("new.host");
    Form->PortEdit->clear();
    Form->AutoConnectCheckBox->setChecked(true);
    Form->close();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "'' is not a valid integer value.");
    {
        TRegistryIniFile store = Store();
        EXPECT_EQ(store.ReadString(Section, "Host", ""), "new.host");
        EXPECT_TRUE(store.ValueExists(Section, "MainForm"));
        EXPECT_FALSE(store.ValueExists(Section, "AutoConnect")) << "nothing after Host is written";
    }
    Form->PortEdit->setText("9760");
    Close();
    EXPECT_TRUE(Store().ReadBool(Section, "AutoConnect", false));
}

TEST_F(Settings, LoadErrorEndsFormCreateButTheWindowShows) {
    {
        TRegistryIniFile store = Store();
        store.WriteString(Section, "AutoConnect", "1");
        store.WriteInteger(Section, "UserName", 3);
    }
    Start({"-c", "from.command.line"});
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Invalid data type for 'UserName'")
        << "no full stop after an apostrophe";
    EXPECT_EQ(Form->HostEdit->text(), "127.0.0.1") << "the command line is not applied";
    EXPECT_TRUE(Form->AutoConnectCheckBox->isChecked()) << "values before the bad one are applied";
    EXPECT_FALSE(Card.WaitForClient(200)) << "no automatic connection";
}

TEST_F(Settings, AutoConnectConnectsAtStart) {
    {
        TRegistryIniFile store = Store();
        store.WriteString(Section, "AutoConnect", "1");
        store.WriteInteger(Section, "Port", Card.Port());
    }
    Start();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->ConnectAction->text(), "&Disconnect");
}

} // namespace
