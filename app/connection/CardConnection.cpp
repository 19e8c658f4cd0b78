#include "CardConnection.h"

#include "CardSession.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <algorithm>

TCardConnection::TCardConnection(TCardSession& session, QObject* parent)
    : QObject(parent), FSession(session) {
    FSession.SetReadyGate(FAutoReconnect);
    FSession.OnAuthRequired = [this](TCardSession&) {
        platform::Guarded([this] { SessionAuthRequired(); });
    };
    connect(&FSession, &TCardSession::StateChanged, this,
            [this] { platform::Guarded([this] { SessionStateChanged(); }); });
    connect(&FSession, &TCardSession::StatusChanged, this, [this] {
        platform::Guarded([this] {
            FStateReported = true;
            emit StatusChanged();
            // Told once the panel shows the report that made the session ready.
            if (FBackPending) {
                FBackPending = false;
                emit ConnectionBack();
            }
        });
    });
    connect(&FSession, &TCardSession::SignInFailed, this, [this] {
        platform::Guarded([this] {
            FSignInAccepted = false;
            // With the ready gate on, the session has closed the connection: a sign-in
            // question still open for it goes before the failure is told. Without the gate
            // the connection stays as the card keeps it, and so does the question.
            if (!Connected())
                emit SignInConnectionEnded();
            emit AuthFailed(FSignInAnswered ? FAnsweredPassword : QString());
        });
    });
    // Queued: whoever shows the error in a modal loop must not hold the session in the middle
    // of handling it, so the wait and the next attempts go on behind the box.
    connect(
        &FSession, &TCardSession::ConnectionError, this,
        [this](const QString& message) {
            platform::Guarded([this, &message] { SessionConnectionError(message); });
        },
        Qt::QueuedConnection);

    ReconnectCountdown = new QTimer(this);
    ReconnectCountdown->setObjectName(QStringLiteral("ReconnectCountdown"));
    ReconnectCountdown->setInterval(1000);
    connect(ReconnectCountdown, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { emit Changed(); }); });
}

const TVM201& TCardConnection::Card() const {
    return FSession.Card();
}

bool TCardConnection::StateReported() const {
    return Connected() && FStateReported;
}

bool TCardConnection::CommandsAvailable() const {
    return FSession.TakesCommands();
}

bool TCardConnection::SessionActive() const {
    return FSession.CurrentState() != TCardSession::State::Stopped;
}

QString TCardConnection::ReconnectStatus() const {
    if (!SessionActive() || !FReconnecting)
        return {};
    if (FSession.CurrentState() != TCardSession::State::Waiting)
        return QStringLiteral("Reconnecting");
    const int64_t seconds = std::max<int64_t>(1, (FSession.NextAttemptInMs() + 999) / 1000);
    return QStringLiteral("Reconnecting in %1 s").arg(seconds);
}

bool TCardConnection::Disconnect() {
    // A session that holds or seeks a connection stops, whether it is connected or waiting.
    if (!SessionActive())
        return false;
    FSession.Stop();
    return true;
}

void TCardConnection::Connect(const QString& host, int32_t port) {
    // Worded as the card component words a connection it cannot even start.
    if (host.isEmpty())
        throw Exception("Failed to connect.");
    FStateReported = false;
    FSession.SetHost(host);
    FSession.SetPort(port);
    FSignInAnswered = false;
    FAnsweredPassword.clear();
    FSignInAccepted = false;
    FReconnecting = false;
    FErrorShown = false;
    FSession.Start();
}

void TCardConnection::SetAutoReconnect(bool autoReconnect) {
    FAutoReconnect = autoReconnect;
    FSession.SetReconnect(autoReconnect);
    FSession.SetReadyGate(autoReconnect);
    // Nothing to wait for any more; a connection the session holds stays up.
    if (!autoReconnect && FSession.CurrentState() == TCardSession::State::Waiting)
        FSession.Stop();
    emit Changed();
}

// Runs from inside the handling of a received frame; the question's modal loop keeps handling
// the card's frames while it is open.
void TCardConnection::SessionAuthRequired() {
    // Only a reconnection signs in again unasked, and only once: a card that asks again after
    // that answer did not take it, and sending it again would only loop. On the connection the
    // user made, every request of the card is the user's to answer.
    if (FSignInAccepted && FReconnecting && !FSignInAnswered) {
        const TCredentials credentials = OnRunCredentials ? OnRunCredentials() : TCredentials{};
        Authenticate(credentials.Username, credentials.Password);
        return;
    }
    const TSignInAnswer answer = OnAskCredentials ? OnAskCredentials() : TSignInAnswer{};
    switch (answer.Result) {
    case TSignInAnswer::Outcome::NotAsked:
        return;
    case TSignInAnswer::Outcome::Rejected:
        FSession.Stop();
        return;
    case TSignInAnswer::Outcome::Accepted:
        Authenticate(answer.Username, answer.Password);
        return;
    }
}

void TCardConnection::Authenticate(const QString& username, const QString& password) {
    FSignInAnswered = true;
    FAnsweredPassword = password;
    FSession.Authenticate(username, password);
}

void TCardConnection::SessionStateChanged() {
    switch (FSession.CurrentState()) {
    case TCardSession::State::Connecting:
        FBackPending = false;
        FSignInAnswered = false;
        FAnsweredPassword.clear();
        FStateReported = false;
        emit SignInConnectionEnded();
        break;
    case TCardSession::State::SigningIn:
        break;
    case TCardSession::State::Ready:
        // A status after our answer: the card took the credentials.
        if (FSignInAnswered)
            FSignInAccepted = true;
        FReconnecting = false;
        FErrorShown = false;
        FBackPending = true;
        break;
    case TCardSession::State::Waiting:
        FReconnecting = true;
        emit SignInConnectionEnded();
        break;
    case TCardSession::State::Stopped:
        FReconnecting = false;
        emit SignInConnectionEnded();
        break;
    }
    UpdateCountdown();
    emit Changed();
}

void TCardConnection::UpdateCountdown() {
    const bool waiting = FSession.CurrentState() == TCardSession::State::Waiting;
    if (waiting && !ReconnectCountdown->isActive())
        ReconnectCountdown->start();
    else if (!waiting)
        ReconnectCountdown->stop();
}

void TCardConnection::SessionConnectionError(const QString& message) {
    if (FErrorShown)
        return;
    FErrorShown = true;
    emit ConnectionError(message);
}

TVM201Command TCardConnection::RelayCommand(int index, TVM201Command::Action action) const {
    TVM201Command command;
    command.What = action;
    command.Mask = static_cast<uint8_t>(Card().Relays().GetRelay(index)->Id());
    return command;
}

void TCardConnection::Send(const TVM201Command& command) {
    FSession.Send(command);
}
