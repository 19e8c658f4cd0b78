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

// The card got the sign-in with these credentials: the user name frame, then the password
// frame. A status request may come first, from a window that waited for the card's greeting
// longer than the card took to ask.
bool SignedIn(const FakeCard& card, const char* user, const char* password) {
    const QByteArray userFrame = SignInFrame('U', user);
    const QByteArray passwordFrame = SignInFrame('W', password);
    return WaitUntil([&] {
        const QList<QByteArray> frames = SplitFrames(card.Received());
        for (qsizetype index = 0; index + 1 < frames.size(); ++index)
            if (frames[index] == userFrame)
                return frames[index + 1] == passwordFrame;
        return false;
    });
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
        StoreSavedConnections(store, connections);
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

// Each card signs in with its own saved credentials without asking; choosing the other moves
// the window to it, and typing a saved card's host and port is choosing that card.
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
    EXPECT_TRUE(Item(2)->isChecked());
    Card.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Card, "alice", "pwgarden"));

    ASSERT_NE(Item(4), nullptr);
    Item(4)->trigger();
    EXPECT_TRUE(Card.WaitForClientGone()) << "the first card's connection ended";
    ASSERT_TRUE(Shed.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().HostEdit->text(), "localhost");
    EXPECT_EQ(Form->Ui().PortEdit->text(), QString::number(Shed.Port()));
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    EXPECT_EQ(Form->windowTitle(), "Relvane - Shed");
    EXPECT_FALSE(Item(2)->isChecked());
    EXPECT_TRUE(Item(4)->isChecked());
    Shed.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Shed, "bob", "pwshed"));
    EXPECT_TRUE(Seen.isEmpty()) << "the sign-in dialog opened: " << Seen.join(", ").toStdString();
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();

    // The first card's host and port, typed: that card again, with its name and credentials.
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    Card.ClearReceived();
    ConnectToCard();
    EXPECT_EQ(Form->windowTitle(), "Relvane - Garden");
    EXPECT_TRUE(Item(2)->isChecked());
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    Card.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Card, "alice", "pwgarden"));
    EXPECT_TRUE(Seen.isEmpty());
}

// A host that is no saved card's signs in with the credentials of the run, in the dialog.
TEST_F(SavedConnectionsMenu, AnotherHostSignsInWithTheRunsCredentials) {
    TSavedConnections connections = TwoCards();
    connections[1].Connection.Port = Shed.Port();
    Store(connections);
    Start();
    AcceptSignIns();
    ConnectToCard();
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    EXPECT_EQ(Item(2)->isChecked() || Item(4)->isChecked(), false);
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 1; }));
    EXPECT_EQ(Seen[0], "main/pwmain");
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
    EXPECT_TRUE(SignedIn(Card, "alice", "pwgarden"));
    Item(4)->trigger();
    EXPECT_TRUE(Card.WaitForClientGone());
    ASSERT_TRUE(Shed.WaitForClient());
    Shed.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Shed, "bob", "pwshed"));
    EXPECT_TRUE(Seen.isEmpty());
    EXPECT_EQ(Card.ClientsAccepted(), 1) << "the first card is not sought again";
    EXPECT_EQ(Form->windowTitle(), "Relvane - Shed");
    Form->Ui().ConnectAction->Execute();
}

// The dialog opens where nothing is saved, and after the card refused what was saved: with the
// user name, without the refused password (RefusedPasswordTest follows it further).
TEST_F(SavedConnectionsMenu, TheDialogOpensWhenTheCardRefusesTheSavedPassword) {
    Store(TwoCards());
    Start();
    AcceptSignIns();
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Card, "alice", "pwgarden"));
    Card.Send(FakeCard::Frame('X'));
    ASSERT_TRUE(WaitUntil([this] { return Boxes.size() == 1; }));
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Seen.size() == 1; }));
    EXPECT_EQ(Seen[0], "alice/") << "asked, without what was refused";
}

struct RestartCase {
    const char* Name;
    // The card is chosen in the File menu, else its host and port are typed.
    bool FromTheMenu;
    bool AutoReconnect;
};

void PrintTo(const RestartCase& test, std::ostream* out) {
    *out << test.Name;
}

class RestartOntoASavedCard : public SavedConnectionsMenu,
                              public ::testing::WithParamInterface<RestartCase> {};

// The card in use is part of what the window stores: a restart with "Auto-connect" is that
// card again, with its name in the title, its own credentials, its mark in the menu and its
// one-relay mode, which never becomes the window's own stored mode.
TEST_P(RestartOntoASavedCard, ConnectsAsThatCard) {
    Store(TwoCards());
    {
        TRegistryIniFile store(Root, Location());
        store.WriteString("VM201", "AutoConnect", "1");
        store.WriteString("VM201", "Port", QString::number(Card.Port()));
        store.WriteString("VM201", "AutoReconnect", GetParam().AutoReconnect ? "1" : "0");
    }
    Start();
    AcceptSignIns();
    // Auto-connect went to the main host, a saved card's too: the garden.
    ASSERT_TRUE(Card.WaitForClient());
    if (GetParam().FromTheMenu) {
        Item(4)->trigger();
    } else {
        Form->Ui().ConnectAction->Execute();
        ASSERT_TRUE(
            WaitUntil([this] { return !Form->Ui().ConnectAction->text().contains("Dis"); }));
        Form->Ui().HostEdit->setText("localhost");
        Form->Ui().PortEdit->setText(QString::number(Shed.Port()));
        Form->Ui().ConnectAction->Execute();
    }
    ASSERT_TRUE(Shed.WaitForClient());
    Shed.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Shed, "bob", "pwshed"));
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked()) << "the shed's mode";
    Form->close();
    ASSERT_FALSE(Form->isVisible());
    {
        TRegistryIniFile store(Root, Location());
        EXPECT_EQ(store.ReadString("VM201", "OneRelay", "?"), "0") << "the window's own mode";
        EXPECT_EQ(store.ReadInteger("VM201", "Connection", -1), 4);
    }
    Owner.reset();
    ASSERT_TRUE(Shed.WaitForClientGone());
    Shed.ClearReceived();

    Start();
    AcceptSignIns();
    ASSERT_TRUE(Shed.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Form->windowTitle() == "Relvane - Shed"; }))
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(Item(4)->isChecked());
    EXPECT_FALSE(Item(2)->isChecked());
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    Shed.Send(FakeCard::Frame('A'));
    EXPECT_TRUE(SignedIn(Shed, "bob", "pwshed"));
    EXPECT_TRUE(Seen.isEmpty()) << Seen.join(", ").toStdString();
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
    Form->Ui().ConnectAction->Execute();
}

INSTANTIATE_TEST_SUITE_P(Ways, RestartOntoASavedCard,
                         ::testing::Values(RestartCase{"ChosenInTheMenu", true, false},
                                           RestartCase{"HostAndPortTyped", false, false},
                                           RestartCase{"ChosenInTheMenuReconnectingAutomatically",
                                                       true, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Turning the one-relay mode while a saved card is in use changes it for that card's
// connection; the window's own stored mode comes back with a host that is no saved card.
TEST_F(SavedConnectionsMenu, OneRelayModeOfASavedCardStaysWithTheCard) {
    TSavedConnections connections = TwoCards();
    connections[1].Connection.Port = Shed.Port() == 1 ? 2 : 1;
    Store(connections);
    Start();
    AcceptSignIns();
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    Item(4)->trigger();
    ASSERT_TRUE(Shed.WaitForClient());
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    Form->Ui().OneRelayAction->Execute();
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(Shed.WaitForClientGone());
    ConnectToCard();
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked()) << "the window's own mode";
    Form->close();
    TRegistryIniFile store(Root, Location());
    EXPECT_EQ(store.ReadString("VM201", "OneRelay", "?"), "0");
    EXPECT_TRUE(LoadSavedConnections(store, Location()).Connections[3].Connection.OneRelay)
        << "the card's setting is the dialog's to change";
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
        Boxes[0].text.contains("Connection 2: the value 70000 of 'Port' is not a number from 1 "
                               "to 65535\n"
                               "Connection 4: Invalid data type for 'Name'\n"))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(Form->Ui().HostEdit->text(), "card.lan");
    EXPECT_EQ(Item(2)->text(), "&2 Garden (127.0.0.1:9760)");
    EXPECT_EQ(Item(4)->text(), QStringLiteral("&4 Connection 4 (localhost:%1)").arg(Shed.Port()));
}

struct NamesCase {
    const char* Name;
    // The second card's frames after the switch, and then, once they are shown, more.
    QByteArray First;
    QByteArray Later;
    // Relay 1's caption and the input's after each.
    const char* RelayAfterFirst;
    const char* InputAfterFirst;
    const char* RelayAfterLater;
};

void PrintTo(const NamesCase& test, std::ostream* out) {
    *out << test.Name;
}

class NamesOfTheCardInUse : public SavedConnectionsMenu,
                            public ::testing::WithParamInterface<NamesCase> {
protected:
    QString RelayCaption() const { return Form->Ui().RelayActions[0]->text(); }
    QString InputCaption() const { return Form->Ui().InputLabel->text(); }
};

// Names are the connected card's: after a switch to another card the panel shows the default
// names until that card names its relays, and no hint tells a state it has not reported.
TEST_P(NamesOfTheCardInUse, AreNeverAnotherCards) {
    Store(TwoCards());
    Start();
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::NameFrame(1, "Rose pump") + FakeCard::NameFrame(9, "Gate") +
              FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(WaitUntil([this] { return Form->StateReported(); }));
    ASSERT_EQ(RelayCaption(), "Rose pump");
    ASSERT_EQ(InputCaption(), "Gate");

    Item(4)->trigger();
    ASSERT_TRUE(Shed.WaitForClient());
    EXPECT_EQ(RelayCaption(), "Relay 1") << "before the shed has said anything";
    EXPECT_EQ(InputCaption(), "Input");
    EXPECT_EQ(Form->Ui().RelayActions[0]->Hint(), "");
    EXPECT_EQ(Form->Ui().InputLabel->toolTip(), "");
    Shed.Send(GetParam().First);
    ASSERT_TRUE(WaitUntil([this] { return Form->StateReported(); }));
    EXPECT_EQ(RelayCaption(), GetParam().RelayAfterFirst);
    EXPECT_EQ(InputCaption(), GetParam().InputAfterFirst);
    EXPECT_EQ(Form->Ui().RelayActions[0]->Hint(),
              QStringLiteral("%1 is off").arg(GetParam().RelayAfterFirst));
    if (!GetParam().Later.isEmpty()) {
        Shed.Send(GetParam().Later);
        EXPECT_TRUE(WaitUntil([this] {
            return RelayCaption() == QString::fromUtf8(GetParam().RelayAfterLater);
        })) << RelayCaption().toStdString();
    }

    // Disconnected and connected again: the same card keeps the names it gave.
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(Shed.WaitForClientGone());
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(Shed.WaitForClient());
    EXPECT_EQ(RelayCaption(), GetParam().RelayAfterLater);
    Form->Ui().ConnectAction->Execute();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, NamesOfTheCardInUse,
    ::testing::Values(
        NamesCase{"NamesNothing", FakeCard::StatusFrame(0), {}, "Relay 1", "Input", "Relay 1"},
        NamesCase{"NamesLate", FakeCard::StatusFrame(0),
                  FakeCard::NameFrame(1, "Lamp") + FakeCard::NameFrame(9, "Door"), "Relay 1",
                  "Input", "Lamp"},
        NamesCase{"NamesAtOnce",
                  FakeCard::NameFrame(1, "Heater") + FakeCard::StatusFrame(0),
                  {},
                  "Heater",
                  "Input",
                  "Heater"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct CountdownTitleCase {
    const char* Name;
    const char* CardName;
    // The start of the card's name that the title shows at least.
    const char* Shown;
};

void PrintTo(const CountdownTitleCase& test, std::ostream* out) {
    *out << test.Name;
}

class CountdownTitle : public SavedConnectionsMenu,
                       public ::testing::WithParamInterface<CountdownTitleCase> {};

// At the window's default width the countdown keeps the card's name: the program's name gives
// way first, then the status takes its short form, then a long name is shortened; the title
// fits.
TEST_P(CountdownTitle, KeepsTheCardsNameAtTheDefaultWidth) {
    TSavedConnections connections = TwoCards();
    connections[1].Connection.Hostname = GetParam().CardName;
    Store(connections);
    Start();
    Form->Ui().AutoReconnectAction->Execute();
    Item(2)->trigger();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(SignedIn(Card, "alice", "pwgarden"));
    Card.StopListening();
    Card.CloseClient();
    const QRegularExpression countdown(" - (Reconnecting|Retry) in \\d+ s$");
    ASSERT_TRUE(WaitUntil([&] { return Form->windowTitle().contains(countdown); }))
        << Form->windowTitle().toStdString();
    const QString title = Form->windowTitle();
    EXPECT_TRUE(title.startsWith(GetParam().Shown) ||
                title.startsWith(QStringLiteral("Relvane - ") + GetParam().Shown))
        << title.toStdString();
    EXPECT_LE(Form->fontMetrics().horizontalAdvance(title), Form->width() - 90)
        << title.toStdString();
    Form->Ui().ConnectAction->Execute();
}

INSTANTIATE_TEST_SUITE_P(
    Names, CountdownTitle,
    ::testing::Values(CountdownTitleCase{"Short", "Shed", "Shed - "},
                      CountdownTitleCase{"Middling", "Rose garden", "Rose garden - "},
                      CountdownTitleCase{"Long", "The greenhouse at the far end of the garden",
                                         "The "}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
