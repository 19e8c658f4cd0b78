// The main window's side of the reconnecting connection: with "Reconnect automatically" on,
// connections go through a card session that tries again when they end without the user
// asking.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "CardSession.h"
#include "ExceptionHandler.h"
#include "MessageBox.h"
#include "VM201.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>

#include <memory>

void TMainForm::BuildConnection() {
    SessionClock* clock = FApplication.ReconnectClock;
    // The card component and the session will belong to the application, not to this window
    // (see AfterConstruction): they are freed before it (the session, then the card, each
    // closing its connection without raising events).
    FOwnCardToHandOver = std::make_unique<TVM201>();
    FSessionToHandOver =
        clock ? std::make_unique<TCardSession>(*clock) : std::make_unique<TCardSession>();
    std::function<int64_t()> nowMs;
    if (clock) {
        nowMs = [clock] { return clock->NowMs(); };
    } else {
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        nowMs = [elapsed] { return elapsed->elapsed(); };
    }
    FConnection =
        new TCardConnection(*FOwnCardToHandOver, *FSessionToHandOver, std::move(nowMs), this);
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
    connect(FConnection, &TCardConnection::AuthFailed, this,
            [this] { platform::Guarded([this] { FSignIn->ShowRefused(); }); });
    connect(FConnection, &TCardConnection::ConnectionError, this, [this](const QString& message) {
        platform::Guarded([this, &message] { SessionConnectionError(message); });
    });
}

// A box runs a modal loop in which the session goes on: without this guard, every outage
// while a box is open would nest one more identical box.
void TMainForm::SessionConnectionError(const QString& message) {
    if (FConnectionErrorOpen)
        return;
    const QScopedValueRollback<bool> open(FConnectionErrorOpen, true);
    MessageBox::ShowError(this, ApplicationTitle, MessageBox::WithFullStop(message));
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
