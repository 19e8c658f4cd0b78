// The main window's side of its connection: a card session that, with "Reconnect
// automatically" on, tries again when a connection ends without the user asking.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "CardSession.h"
#include "ExceptionHandler.h"
#include "MessageBox.h"
#include "VM201.h"

#include <QScopedValueRollback>

#include <memory>

void TMainForm::BuildConnection() {
    SessionClock* clock = FApplication.ReconnectClock;
    // The session will belong to the application, not to this window (see AfterConstruction):
    // it is freed before it, closing its connection without raising events.
    FSessionToHandOver =
        clock ? std::make_unique<TCardSession>(*clock) : std::make_unique<TCardSession>();
    FConnection = new TCardConnection(*FSessionToHandOver, this);
    FConnection->setObjectName(QStringLiteral("Connection"));
    FConnection->OnAskCredentials = [this] { return FSignIn->Ask(); };
    FConnection->OnRunCredentials = [this] {
        const TSignInCredentials credentials = CredentialsInUse();
        return TCardConnection::TCredentials{credentials.UserName, credentials.Password};
    };
    connect(FConnection, &TCardConnection::Changed, this,
            [this] { platform::Guarded([this] { RefreshActions(); }); });
    connect(FConnection, &TCardConnection::StatusChanged, this,
            [this] { platform::Guarded([this] { VM201StatusChanged(); }); });
    connect(FConnection, &TCardConnection::SignInConnectionEnded, this,
            [this] { platform::Guarded([this] { FSignIn->ConnectionEnded(); }); });
    connect(FConnection, &TCardConnection::AuthFailed, this, [this](const QString& refused) {
        platform::Guarded([this, &refused] {
            // Forgotten before the box opens: its modal loop may already read the card's next
            // request.
            ForgetRefusedPassword(refused);
            FSignIn->ShowRefused();
        });
    });
    connect(FConnection, &TCardConnection::ConnectionError, this, [this](const QString& message) {
        platform::Guarded([this, &message] { SessionConnectionError(message); });
    });
    connect(FConnection, &TCardConnection::ConnectionBack, this,
            [this] { platform::Guarded([this] { ConnectionBack(); }); });
}

// A box runs a modal loop in which the session goes on: without this guard, every outage
// while a box is open would nest one more identical box.
void TMainForm::SessionConnectionError(const QString& message) {
    if (FConnectionErrorOpen)
        return;
    const QScopedValueRollback<bool> open(FConnectionErrorOpen, true);
    MessageBox::ShowError(this, ApplicationTitle, MessageBox::WithFullStop(message),
                          FConnectionErrorBox);
}

// A "Connection failed" left over live squares would tell of an outage that is over.
void TMainForm::ConnectionBack() {
    FConnectionErrorBox.Close();
}

// The connect command while the session holds or seeks a connection: it stops the session.
// While waiting, the hint and the window's title count down to the next attempt.
void TMainForm::ShowReconnectState() {
    const QString status = FConnection->ReconnectStatus();
    if (FConnection->SessionActive()) {
        FUi.ConnectAction->setText(QStringLiteral("&Disconnect"));
        FUi.ConnectAction->SetHint(status.isEmpty() ? QStringLiteral("Disconnect") : status);
    }
    setWindowTitle(WindowTitleFor(status));
}

void TMainForm::AutoReconnectActionExecute(TAction&) {
    FUi.AutoReconnectAction->SetChecked(!FUi.AutoReconnectAction->Checked());
    FConnection->SetAutoReconnect(FUi.AutoReconnectAction->Checked());
}
