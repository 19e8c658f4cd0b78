#include "MainWindowFixture.h"

#include "CardSession.h"
#include "MainSettings.h"
#include "ManualClock.h"
#include "SavedConnections.h"
#include "WireFrames.h"

#include <QAction>

#include <string>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");
using State = TCardSession::State;

std::string SignInText(char command, const QByteArray& text) {
    return SignInFrame(command, text).toHex(' ').toUpper().toStdString();
}

struct RefusalCase {
    const char* Name;
    // The card is saved connection 2 with its own credentials; otherwise the host is typed
    // and the credentials of the run sign in.
    bool SavedCard;
    // "Reconnect automatically" on: the refused password went out unasked on a reconnection,
    // and the refusal ends the session.
    bool Reconnecting;
    // The card's next request comes on a connection the user starts again; otherwise on the
    // same one, which the card keeps.
    bool LaterConnection;
};

void PrintTo(const RefusalCase& test, std::ostream* out) {
    *out << test.Name;
}

// The card's password was changed: the password the window has saved is refused once, and from
// then on the user is asked, with the user name filled in and the password empty; the new one,
// saved, replaces the refused one in the store.
class RefusedPassword : public MainWindowTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override {
        ReconnectClock = &Clock;
        TSavedConnections connections = DefaultSavedConnections();
        TSavedConnection& garden = connections[1];
        garden.Connection = {"Garden", "127.0.0.1",
                             GetParam().SavedCard ? uint32_t{Card.Port()} : uint32_t{1}, false};
        garden.Active = true;
        garden.UserName = "alice";
        garden.SavePassword = true;
        garden.Password = "pwgarden";
        TRegistryIniFile store(Root, Location());
        StoreSavedConnections(store, connections);
        store.WriteString("VM201", "UserName", "main");
        store.WriteString("VM201", "SavePwd", "1");
        store.WriteString("VM201", "Pwd", "pwmain");
        Start();
        // The dialog is answered with what it shows, as a user pressing Enter would, until a
        // test types a new password.
        Dialog->RunModal = [this](TAuthenticationForm& form) {
            Seen.push_back({form.txtUsername->text(), form.txtPassword->text(),
                            form.SavePasswordCheckBox->isChecked()});
            if (!NewPassword.isEmpty()) {
                form.txtPassword->setText(NewPassword);
                form.SavePasswordCheckBox->setChecked(true);
            }
            return int(QDialog::Accepted);
        };
        if (GetParam().Reconnecting)
            Form->Ui().AutoReconnectAction->Execute();
    }

    const char* User() const { return GetParam().SavedCard ? "alice" : "main"; }
    const char* SavedPassword() const { return GetParam().SavedCard ? "pwgarden" : "pwmain"; }

    void Connect() {
        if (!GetParam().SavedCard) {
            ConnectToCard();
            return;
        }
        const int accepted = Card.ClientsAccepted();
        Form->Ui().MIFile->findChild<QAction*>("SavedConnection2")->trigger();
        ASSERT_TRUE(
            WaitUntil([&] { return Card.ClientsAccepted() > accepted && Card.HasClient(); }));
    }

    // The card asks and gets these credentials.
    void ExpectSignIn(const char* password) {
        Card.ClearReceived();
        Card.Send(FakeCard::Frame('A'));
        EXPECT_EQ(FramesReceived(2),
                  (std::vector<std::string>{SignInText('U', User()), SignInText('W', password)}));
    }

    QString StoredPassword() {
        TRegistryIniFile store(Root, Location());
        if (GetParam().SavedCard)
            return LoadSavedConnections(store, Location()).Connections[1].Password;
        TMainSettings settings;
        TMainSettingsProblems problems;
        ReadMainSettings(store, Location(), settings, problems);
        return settings.Password;
    }

    struct Contents {
        QString User;
        QString Password;
        bool Save;
    };
    std::vector<Contents> Seen;
    QString NewPassword;
    ManualClock Clock;
};

TEST_P(RefusedPassword, IsNeverSentAgainAndTheDialogAsksForTheNewOne) {
    Connect();
    ExpectSignIn(SavedPassword());
    // A saved card signs in unasked, a typed host through the dialog, filled in.
    EXPECT_EQ(Seen.size(), GetParam().SavedCard ? 0u : 1u);
    if (GetParam().Reconnecting) {
        // Accepted; the card restarts, with its new password, and the reconnection signs in
        // unasked with the old one.
        Card.Send(FakeCard::StatusFrame(0x00));
        ASSERT_TRUE(WaitUntil([this] { return Form->Session().Ready(); }));
        Card.CloseClient();
        ASSERT_TRUE(WaitUntil([this] { return Form->Session().CurrentState() == State::Waiting; }));
        const size_t dialogs = Seen.size();
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2 && Card.HasClient(); }));
        ExpectSignIn(SavedPassword());
        EXPECT_EQ(Seen.size(), dialogs) << "the reconnection asked";
    }
    const size_t dialogsBefore = Seen.size();

    Card.Send(FakeCard::Frame('X'));
    ASSERT_TRUE(WaitUntil([this] { return Boxes.size() == 1; }));
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    HandleQueuedCalls();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Seen.size(), dialogsBefore) << "a dialog opened by itself";
    if (GetParam().SavedCard) {
        EXPECT_EQ(StoredPassword(), "") << "a saved card's refused password stays in the store";
    }

    if (GetParam().LaterConnection) {
        if (Form->Session().CurrentState() != State::Stopped)
            Form->Ui().ConnectAction->Execute();
        ASSERT_TRUE(Card.WaitForClientGone());
        Connect();
    }
    NewPassword = "pwnew";
    ExpectSignIn("pwnew");
    ASSERT_EQ(Seen.size(), dialogsBefore + 1);
    EXPECT_EQ(Seen.back().User, User());
    EXPECT_EQ(Seen.back().Password, "") << "the refused password fills the dialog";
    EXPECT_TRUE(Seen.back().Save);

    Form->close();
    ASSERT_FALSE(Form->isVisible());
    EXPECT_EQ(StoredPassword(), "pwnew");
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, RefusedPassword,
    ::testing::Values(RefusalCase{"RunsOnTheSameConnection", false, false, false},
                      RefusalCase{"RunsOnALaterConnection", false, false, true},
                      RefusalCase{"SavedCardsOnTheSameConnection", true, false, false},
                      RefusalCase{"SavedCardsOnALaterConnection", true, false, true},
                      RefusalCase{"RunsWhileReconnecting", false, true, true},
                      RefusalCase{"SavedCardsWhileReconnecting", true, true, true}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
