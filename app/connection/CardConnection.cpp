#include "CardConnection.h"

#include "CardSession.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace {

// Worded as the card session's refusal of a command while it is not ready.
const char* const NotConnectedMessage = "Not connected to the card";

} // namespace

TCardConnection::TCardConnection(TVM201& ownCard, TCardSession& session,
                                 std::function<int64_t()> nowMs, QObject* parent)
    : QObject(parent), FDirectVM201(ownCard), FSession(session), FNowMs(std::move(nowMs)),
      FVM201(&ownCard) {
    // The card component calls from inside its socket's handlers: an exception goes to the
    // application's handler, never through Qt.
    FDirectVM201.OnConnect = [this](TVM201&) { OwnCardConnected(); };
    FDirectVM201.OnReceive = [](TVM201&, const TVM201Packet&) {};
    FDirectVM201.OnSend = [](TVM201&, const TVM201Packet&) {};
    FDirectVM201.OnDisconnect = [this](TVM201&) { OwnCardDisconnected(); };
    FDirectVM201.OnStatusChanged = [this](TVM201&) { OwnCardStatusChanged(); };
    FDirectVM201.OnAuthRequired = [this](TVM201&) { OwnCardAuthRequired(); };
    FDirectVM201.OnAuthFailed = [this](TVM201&) { emit AuthFailed(); };

    FSession.OnAuthRequired = [this](TCardSession&) {
        platform::Guarded([this] { SessionAuthRequired(); });
    };
    connect(&FSession, &TCardSession::StateChanged, this,
            [this] { platform::Guarded([this] { SessionStateChanged(); }); });
    connect(&FSession, &TCardSession::StatusChanged, this,
            [this] { platform::Guarded([this] { SessionStatusChanged(); }); });
    connect(&FSession, &TCardSession::SignInFailed, this, [this] {
        platform::Guarded([this] {
            FSessionSignInAccepted = false;
            // The session has closed the connection: a sign-in question still open for it
            // goes before the failure is told.
            emit SignInConnectionEnded();
            emit AuthFailed();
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

bool TCardConnection::StateReported() const {
    return FVM201->Connected() && FStateReported;
}

bool TCardConnection::CommandsAvailable() const {
    if (SessionActive())
        return FSession.Ready();
    return FVM201 == &FDirectVM201 && FDirectVM201.Connected();
}

bool TCardConnection::SessionActive() const {
    return FSession.CurrentState() != TCardSession::State::Stopped;
}

QString TCardConnection::ReconnectStatus() const {
    if (!SessionActive() || !FReconnecting)
        return {};
    if (FSession.CurrentState() != TCardSession::State::Waiting)
        return QStringLiteral("Reconnecting");
    const int64_t remainingMs = std::max<int64_t>(0, FReconnectDueMs - FNowMs());
    const int64_t seconds = std::max<int64_t>(1, (remainingMs + 999) / 1000);
    return QStringLiteral("Reconnecting in %1 s").arg(seconds);
}

bool TCardConnection::Disconnect() {
    // A session that holds or seeks a connection stops, whether it is connected or waiting.
    if (SessionActive()) {
        FSession.Stop();
        return true;
    }
    if (FVM201->Connected()) {
        CloseByUser();
        return true;
    }
    return false;
}

void TCardConnection::Connect(const QString& host, int32_t port) {
    if (FAutoReconnect) {
        StartSession(host, port);
        return;
    }
    FVM201 = &FDirectVM201;
    FDirectVM201.SetHost(host);
    FDirectVM201.SetPort(port);
    FDirectVM201.Open();
}

void TCardConnection::SetAutoReconnect(bool autoReconnect) {
    FAutoReconnect = autoReconnect;
    FSession.SetReconnect(autoReconnect);
    // Nothing to wait for any more; a connection the session holds stays up.
    if (!autoReconnect && FSession.CurrentState() == TCardSession::State::Waiting)
        FSession.Stop();
}

void TCardConnection::StartSession(const QString& host, int32_t port, bool resuming) {
    FVM201 = &FSession.Card();
    FStateReported = false;
    FSession.SetHost(host);
    FSession.SetPort(port);
    FSession.SetReconnect(FAutoReconnect);
    FSessionSignInAnswered = false;
    FSessionSignInAccepted = false;
    // Taking over a lost connection: its error, if any, has been told already.
    FReconnecting = resuming;
    FReconnectErrorShown = resuming;
    FSession.Start();
}

void TCardConnection::CloseByUser() {
    const QScopedValueRollback<bool> closing(FClosingByUser, true);
    FDirectVM201.Close();
}

void TCardConnection::OwnCardConnected() {
    // An attempt of the own card that the session's connection overtook is not wanted.
    if (FVM201 != &FDirectVM201) {
        CloseByUser();
        return;
    }
    FStateReported = false;
    emit Changed();
}

void TCardConnection::OwnCardDisconnected() {
    if (FVM201 == &FDirectVM201)
        emit SignInConnectionEnded();
    emit Changed();
    // "Reconnect automatically" was turned on while this connection was up: the session takes
    // over now that it has ended unasked.
    if (!FClosingByUser && FVM201 == &FDirectVM201 && FAutoReconnect)
        StartSession(FDirectVM201.Host(), FDirectVM201.Port(), true);
}

void TCardConnection::OwnCardStatusChanged() {
    // The own card, after the session has taken over, is no longer shown.
    if (FVM201 != &FDirectVM201)
        return;
    FStateReported = true;
    emit StatusChanged();
}

void TCardConnection::SessionStatusChanged() {
    if (FVM201 != &FSession.Card())
        return;
    FStateReported = true;
    emit StatusChanged();
}

// Runs from inside the handling of a received frame; the question's modal loop keeps handling
// the card's frames while it is open.
void TCardConnection::OwnCardAuthRequired() {
    const TSignInAnswer answer = OnAskCredentials ? OnAskCredentials() : TSignInAnswer{};
    switch (answer.Result) {
    case TSignInAnswer::Outcome::NotAsked:
        return;
    case TSignInAnswer::Outcome::Accepted:
        FDirectVM201.Authenticate(answer.Username, answer.Password);
        return;
    case TSignInAnswer::Outcome::Rejected:
        CloseByUser();
        return;
    }
}

void TCardConnection::SessionAuthRequired() {
    if (FSessionSignInAccepted) {
        FSessionSignInAnswered = true;
        const TCredentials credentials = OnRunCredentials ? OnRunCredentials() : TCredentials{};
        FSession.Authenticate(credentials.Username, credentials.Password);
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
        FSessionSignInAnswered = true;
        FSession.Authenticate(answer.Username, answer.Password);
        return;
    }
}

void TCardConnection::SessionStateChanged() {
    switch (FSession.CurrentState()) {
    case TCardSession::State::Connecting:
        FSessionSignInAnswered = false;
        FStateReported = false;
        emit SignInConnectionEnded();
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
        FReconnectDueMs = FNowMs() + FSession.RetryDelayMs();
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
    if (FReconnectErrorShown)
        return;
    FReconnectErrorShown = true;
    emit ConnectionError(message);
}

void TCardConnection::PulseRelay(int index, int32_t length, TVM201PulseUnit unit) {
    const auto mask = static_cast<uint8_t>(FVM201->Relays().GetRelay(index)->Id());
    if (SessionActive()) {
        FSession.Pulse(mask, length, unit);
        return;
    }
    if (!CommandsAvailable())
        throw EVM201(NotConnectedMessage);
    FDirectVM201.Pulse(mask, length, unit);
}

void TCardConnection::SwitchRelay(int index, RelaySwitch how) {
    if (SessionActive()) {
        const auto mask = static_cast<uint8_t>(FVM201->Relays().GetRelay(index)->Id());
        switch (how) {
        case RelaySwitch::On:
            FSession.SwitchOn(mask);
            break;
        case RelaySwitch::Off:
            FSession.SwitchOff(mask);
            break;
        case RelaySwitch::Toggle:
            FSession.Toggle(mask);
            break;
        }
        return;
    }
    TVM201Relay* relay = FDirectVM201.Relays().GetRelay(index);
    switch (how) {
    case RelaySwitch::On:
        relay->SwitchOn();
        break;
    case RelaySwitch::Off:
        relay->SwitchOff();
        break;
    case RelaySwitch::Toggle:
        relay->Toggle();
        break;
    }
}
