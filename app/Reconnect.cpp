// The main window's reconnecting connection: with "Reconnect automatically" on, connections go
// through a card session that tries again when they end without the user asking.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "AuthenticationFrm.h"
#include "CardSession.h"
#include "ExceptionHandler.h"
#include "MessageBox.h"
#include "VM201.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <memory>

void TMainForm::BuildSession() {
    SessionClock* clock = FApplication.ReconnectClock;
    // Like the card component, the session belongs to the application; it is freed before the
    // card and the window, and its own card closes without raising events.
    FSession = clock ? new TCardSession(*clock) : new TCardSession();
    FApplication.InsertComponent(FSession);
    if (clock) {
        FNowMs = [clock] { return clock->NowMs(); };
    } else {
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        FNowMs = [elapsed] { return elapsed->elapsed(); };
    }

    FSession->OnAuthRequired = [this](TCardSession&) { SessionAuthRequired(); };
    connect(FSession, &TCardSession::StateChanged, this,
            [this] { platform::Guarded([this] { SessionStateChanged(); }); });
    connect(FSession, &TCardSession::StatusChanged, this,
            [this] { platform::Guarded([this] { VM201StatusChanged(FSession->Card()); }); });
    connect(FSession, &TCardSession::SignInFailed, this, [this] {
        platform::Guarded([this] {
            FSessionSignInAccepted = false;
            // The session has closed the connection: a sign-in dialog still open for it goes
            // before the box says why.
            CloseSignInDialog();
            VM201AuthFailed(FSession->Card());
        });
    });
    // Queued: the box's modal loop must not hold the session in the middle of handling the
    // error, so the wait and the next attempts go on behind the box.
    connect(
        FSession, &TCardSession::ConnectionError, this,
        [this](const QString& message) {
            platform::Guarded([this, &message] { SessionConnectionError(message); });
        },
        Qt::QueuedConnection);

    ReconnectCountdown = new QTimer(this);
    ReconnectCountdown->setObjectName(QStringLiteral("ReconnectCountdown"));
    ReconnectCountdown->setInterval(1000);
    connect(ReconnectCountdown, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { ShowReconnectState(); }); });
}

bool TMainForm::SessionActive() const {
    return FSession->CurrentState() != TCardSession::State::Stopped;
}

void TMainForm::StartSession(const QString& host, int32_t port, bool resuming) {
    FVM201 = &FSession->Card();
    FStateReported = false;
    FSession->SetHost(host);
    FSession->SetPort(port);
    FSession->SetReconnect(AutoReconnectAction->Checked());
    FSessionSignInAnswered = false;
    FSessionSignInAccepted = false;
    // Taking over a lost connection: its error, if any, is on screen already.
    FReconnecting = resuming;
    FReconnectErrorShown = resuming;
    FSession->Start();
}

void TMainForm::CloseByUser() {
    const QScopedValueRollback<bool> closing(FClosingByUser, true);
    FDirectVM201->Close();
}

void TMainForm::SessionStateChanged() {
    switch (FSession->CurrentState()) {
    case TCardSession::State::Connecting:
        FSessionSignInAnswered = false;
        FStateReported = false;
        CloseSignInDialog();
        break;
    case TCardSession::State::SigningIn:
        break;
    case TCardSession::State::Ready:
        // A status after our answer: the card took the credentials.
        if (FSessionSignInAnswered)
            FSessionSignInAccepted = true;
        FReconnecting = false;
        FReconnectErrorShown = false;
        break;
    case TCardSession::State::Waiting:
        FReconnecting = true;
        FReconnectDueMs = FNowMs() + FSession->RetryDelayMs();
        CloseSignInDialog();
        break;
    case TCardSession::State::Stopped:
        FReconnecting = false;
        CloseSignInDialog();
        break;
    }
    RefreshActions();
}

// A box runs a modal loop in which the session goes on: without the second guard, every
// outage while a box is open would nest one more identical box.
void TMainForm::SessionConnectionError(const QString& message) {
    if (FReconnectErrorShown || FConnectionErrorOpen) {
        FReconnectErrorShown = true;
        return;
    }
    FReconnectErrorShown = true;
    const QScopedValueRollback<bool> open(FConnectionErrorOpen, true);
    MessageBox::ShowError(this, ApplicationTitle, MessageBox::WithFullStop(message));
}

// Runs from inside the handling of a received frame, like VM201AuthRequired.
void TMainForm::SessionAuthRequired() {
    platform::Guarded([this] {
        if (FSessionSignInAccepted) {
            FSessionSignInAnswered = true;
            FSession->Authenticate(Credentials().UserName, Credentials().Password);
            return;
        }
        int result = QDialog::Rejected;
        if (!AskCredentials(result))
            return;
        if (result != QDialog::Accepted) {
            FSession->Stop();
            return;
        }
        FSessionSignInAnswered = true;
        FSession->Authenticate(FApplication.AuthenticationForm->Username(),
                               FApplication.AuthenticationForm->Password());
    });
}

// The connect command while the session holds or seeks a connection: it stops the session.
// While waiting, the hint and the window's title count down to the next attempt.
void TMainForm::ShowReconnectState() {
    const bool waiting = FSession->CurrentState() == TCardSession::State::Waiting;
    if (waiting && !ReconnectCountdown->isActive())
        ReconnectCountdown->start();
    else if (!waiting)
        ReconnectCountdown->stop();

    QString status;
    if (SessionActive() && FReconnecting) {
        if (waiting) {
            const int64_t remainingMs = std::max<int64_t>(0, FReconnectDueMs - FNowMs());
            const int64_t seconds = std::max<int64_t>(1, (remainingMs + 999) / 1000);
            status = QStringLiteral("Reconnecting in %1 s").arg(seconds);
        } else {
            status = QStringLiteral("Reconnecting");
        }
    }
    if (SessionActive()) {
        ConnectAction->setText(QStringLiteral("&Disconnect"));
        ConnectAction->SetHint(status.isEmpty() ? QStringLiteral("Disconnect") : status);
    }
    setWindowTitle(WindowTitleFor(status));
}

void TMainForm::AutoReconnectActionExecute(TAction&) {
    AutoReconnectAction->SetChecked(!AutoReconnectAction->Checked());
    FSession->SetReconnect(AutoReconnectAction->Checked());
    // Nothing to wait for any more; a connection the session holds stays up.
    if (!AutoReconnectAction->Checked() && FSession->CurrentState() == TCardSession::State::Waiting)
        FSession->Stop();
}
