#include "MainWindowFixture.h"

#include "Connections.h"
#include "RegistryIniFile.h"
#include "SavedConnections.h"
#include "WireFrames.h"

#include <QAction>
#include <QPushButton>
#include <QRegularExpression>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");

// The frame that carries a user name or password, as FramesReceived shows it.
std::string SignInText(char command, const QByteArray& text) {
    return SignInFrame(command, text).toHex(' ').toUpper().toStdString();
}

// Two cards with passwords of their own, each a saved connection, and the main window.
class SavedConnectionsMenu : public MainWindowTest {
protected:
    TSavedConnections TwoCards() const {
        TSavedConnections connections = DefaultSavedConnections();
        TSavedConnection& garden = connections[1];
        garden.Connection = {"Garden", "127.0.0.1", Card.Port(), false};
        garden.Active = true;
        garden.UserName = "alice";
        garden.SavePassword = true;
        garden.Password = "pwgarden";
        TSavedConnection& shed = connections[3];
        shed.Connection = {"Shed", "localhost", Shed.Port(), true};
        shed.Active = true;
        shed.UserName = "bob";
        shed.SavePassword = true;
        shed.Password = "pwshed";
        return connections;
    }

    void Store(const TSavedConnections& connections) {
        TRegistryIniFile store(Root, Location());
        SaveSavedConnections(store, connections);
        for (int number = 1; number <= 5; ++number)
            ASSERT_EQ(SaveSavedConnectionCredentials(
                          store, number, connections[static_cast<size_t>(number - 1)], Location()),
                      "");
        // The credentials of the run, for hosts typed by the user.
        store.WriteString("VM201", "UserName", "main");
        store.WriteString("VM201", "SavePwd", "1");
        store.WriteString("VM201", "Pwd", "pwmain");
    }

    // The File menu's captions, separators as "-".
    QStringList FileMenu() const {
        QStringList captions;
        for (const QAction* item : Form->Ui().MIFile->actions())
            if (item->isVisible())
                captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return captions;
    }

    QAction* Item(int number) const {
        return Form->Ui().MIFile->findChild<QAction*>(
            QStringLiteral("SavedConnection%1").arg(number));
    }

    // Signs in with whatever the dialog shows, and records it.
    void AcceptSignIns() {
        Dialog->RunModal = [this](TAuthenticationForm& form) {
            Seen.push_back(form.txtUsername->text() + "/" + form.txtPassword->text());
            return int(QDialog::Accepted);
        };
    }

    FakeCard Shed;
    QStringList Seen;
};

TEST_F(SavedConnectionsMenu, ActiveConnectionsAreItemsInRowOrder) {
    TSavedConnections connections = TwoCards();
    connections[0].Active = true;
    connections[0].Connection.Hostname = "Tom & Jerry";
    connections[2].Connection.Host = "";
    connections[4].Connection = {"Attic", "::1", 9761, false};
    connections[4].Active = true;
    Store(connections);
    Start();
    const QString garden = QStringLiteral("&2 Garden (127.0.0.1:%1)").arg(Card.Port());
    const QString shed = QStringLiteral("&4 Shed (localhost:%1)").arg(Shed.Port());
    // An IPv6 address is shown in brackets.
    EXPECT_EQ(FileMenu(), (QStringList{"&Connect", "&Reconnect automatically", "&Connections...",
                                       "-", "&1 Tom && Jerry (127.0.0.1:9760)", garden, shed,
                                       "&5 Attic ([::1]:9761)", "E&xit"}));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
}

TEST_F(SavedConnectionsMenu, NoActiveConnectionNoItemsAndNoSeparator) {
    Start();
    EXPECT_EQ(FileMenu(),
              (QStringList{"&Connect", "&Reconnect automatically", "&Connections...", "E&xit"}));
}

// What OK takes is stored and offered at once; what Cancel leaves changes nothing.
TEST_F(SavedConnectionsMenu, TheDialogChangesTheItemsAndTheStore) {
    Store(TwoCards());
    Start();
    SetConnectionsDialogRunner([](TConnectionsForm& form) {
        form.ActiveCB2->setChecked(false);
        form.ConnectEdit5->setText("Attic");
        form.HostEdit5->setText("attic.lan");
        form.ActiveCB5->setChecked(true);
        form.OKButton->click();
    });
    Form->Ui().Connections1->trigger();
    SetConnectionsDialogRunner(nullptr);
    const QString shed = QStringLiteral("&4 Shed (localhost:%1)").arg(Shed.Port());
    EXPECT_EQ(FileMenu(), (QStringList{"&Connect", "&Reconnect automatically", "&Connections...",
                                       "-", shed, "&5 Attic (attic.lan:9760)", "E&xit"}));
    TRegistryIniFile store(Root, Location());
    const TSavedConnectionsLoad load = LoadSavedConnections(store, Location());
    EXPECT_FALSE(load.Connections[1].Active);
    EXPECT_EQ(load.Connections[1].Password, "pwgarden") << "credentials are kept";
    EXPECT_EQ(load.Connections[4].Connection.Host, "attic.lan");
    EXPECT_TRUE(load.Connections[4].Active);
}

TEST_F(SavedConnectionsMenu, ABadRowIsRefusedThroughTheErrorBox) {
    Start();
    int attempts = 0;
    SetConnectionsDialogRunner([&](TConnectionsForm& form) {
        form.ActiveCB1->setChecked(true);
        form.HostEdit1->clear();
        form.OKButton->click();
        ++attempts;
        EXPECT_TRUE(form.result() == 0) << "the dialog stays open";
        form.CancelButton->click();
    });
    Form->Ui().Connections1->trigger();
    SetConnectionsDialogRunner(nullptr);
    EXPECT_EQ(attempts, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(Boxes[0].text, "Row 1 (\"Connection 1\") is active but has no host.");
    EXPECT_EQ(FileMenu().size(), 4) << "nothing was taken";
}

// Each card signs in with its own credentials; choosing the other moves the window to it.
TEST_F(SavedConnectionsMenu, ChoosingOneConnectsToItsCardWithItsOwnCredentials) {
    Store(TwoCards());
    Start();
    AcceptSignIns();
    ASSERT_NE(Item(2), nullptr);
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(Form->Ui().PortEdit->text(), QString::number(Card.Port()));
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    EXPECT_EQ(Form->windowTitle(), "Relvane - Garden");
    Card.Send(FakeCard::Frame('A'));
    EXPECT_EQ(FramesReceived(2),
              (std::vector<std::string>{SignInText('U', "alice"), SignInText('W', "pwgarden")}));

    ASSERT_NE(Item(4), nullptr);
    Item(4)->trigger();
    EXPECT_TRUE(Card.WaitForClientGone()) << "the first card's connection ended";
    ASSERT_TRUE(Shed.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().HostEdit->text(), "localhost");
    EXPECT_EQ(Form->Ui().PortEdit->text(), QString::number(Shed.Port()));
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    EXPECT_EQ(Form->windowTitle(), "Relvane - Shed");
    Shed.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 2; }));
    EXPECT_EQ(Seen, (QStringList{"alice/pwgarden", "bob/pwshed"}));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();

    // A host typed by the user signs in as before, with the credentials of the run.
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    Card.ClearReceived();
    ConnectToCard();
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 3; }));
    EXPECT_EQ(Seen[2], "main/pwmain");
}

// With "Reconnect automatically" on, the session moves to the other card and signs in there
// with that card's credentials.
TEST_F(SavedConnectionsMenu, ChoosingAnotherMovesTheReconnectingSession) {
    Store(TwoCards());
    Start();
    AcceptSignIns();
    Form->Ui().AutoReconnectAction->Execute();
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 1; }));
    Item(4)->trigger();
    EXPECT_TRUE(Card.WaitForClientGone());
    ASSERT_TRUE(Shed.WaitForClient());
    Shed.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 2; }));
    EXPECT_EQ(Seen, (QStringList{"alice/pwgarden", "bob/pwshed"}));
    EXPECT_EQ(Card.ClientsAccepted(), 1) << "the first card is not sought again";
    EXPECT_EQ(Form->windowTitle(), "Relvane - Shed");
    Form->Ui().ConnectAction->Execute();
}

// "Save password" at a saved connection's sign-in goes to that connection's key at once.
TEST_F(SavedConnectionsMenu, ItsSignInIsStoredInItsOwnKey) {
    TSavedConnections connections = TwoCards();
    connections[1].UserName.clear();
    connections[1].SavePassword = false;
    connections[1].Password.clear();
    Store(connections);
    Start();
    Dialog->RunModal = [](TAuthenticationForm& form) {
        form.txtUsername->setText("carol");
        form.txtPassword->setText("newpw");
        form.SavePasswordCheckBox->setChecked(true);
        return int(QDialog::Accepted);
    };
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    EXPECT_EQ(FramesReceived(2),
              (std::vector<std::string>{SignInText('U', "carol"), SignInText('W', "newpw")}));
    TRegistryIniFile store(Root, Location());
    const TSavedConnectionsLoad load = LoadSavedConnections(store, Location());
    EXPECT_EQ(load.Connections[1].UserName, "carol");
    EXPECT_EQ(load.Connections[1].Password, "newpw");
    EXPECT_EQ(store.GetDataType("VM201\\Connections\\2", "Pwd"), TRegDataType::rdBinary);
    EXPECT_EQ(store.ReadString("VM201", "UserName", "?"), "main") << "the run's are untouched";
}

// A damaged value of a saved connection costs that value only: one warning names it, and the
// main settings and every other value load.
TEST_F(SavedConnectionsMenu, ADamagedValueIsReportedAndNothingElseIsLost) {
    Store(TwoCards());
    {
        TRegistryIniFile store(Root, Location());
        store.WriteInteger("VM201\\Connections\\2", "Port", 70000);
        store.WriteBinaryData("VM201\\Connections\\4", "Name", "\x01");
        store.WriteString("VM201", "Host", "card.lan");
    }
    Start();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_TRUE(
        Boxes[0].text.contains("Connection 2: the port 70000 is not a number from 1 to 65535\n"
                               "Connection 4: Invalid data type for 'Name'\n"))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan");
    EXPECT_EQ(Item(2)->text(), "&2 Garden (127.0.0.1:9760)");
    EXPECT_EQ(Item(4)->text(), QStringLiteral("&4 Connection 4 (localhost:%1)").arg(Shed.Port()));
}

// The countdown stays readable when the saved connection's name is long.
TEST_F(SavedConnectionsMenu, TheTitleFitsTheCountdownWithALongName) {
    TSavedConnections connections = TwoCards();
    connections[1].Connection.Hostname = "The greenhouse at the far end of the garden";
    Store(connections);
    Start();
    AcceptSignIns();
    Form->Ui().AutoReconnectAction->Execute();
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->windowTitle().startsWith("Relvane - The"); }))
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(Form->windowTitle().endsWith("…")) << "the name is cut to fit";
    Card.StopListening();
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return Form->windowTitle().contains("Reconnecting"); }))
        << Form->windowTitle().toStdString();
    const QString title = Form->windowTitle();
    EXPECT_TRUE(title.startsWith("Relvane - ")) << title.toStdString();
    EXPECT_TRUE(title.contains(QRegularExpression(" - Reconnecting in \\d+ s$")))
        << title.toStdString();
    EXPECT_LE(Form->fontMetrics().horizontalAdvance(title), Form->width() - 90)
        << title.toStdString();
    Form->Ui().ConnectAction->Execute();
}

} // namespace
