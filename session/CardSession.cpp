#include "CardSession.h"

#include "CardVocabulary.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include "QtSessionClock.h"

#include <algorithm>

namespace {

const char* const NotReadyMessage = "Not connected to the card";
const char* const NoCredentialsMessage =
    "The card asks for a user name and password, and none were given";
const char* const AuthenticationFailedMessage = "Authentication failed";
const char* const ClosedByCardMessage = "The card closed the connection";
const char* const StoppedAnsweringMessage = "The card stopped answering";

} // namespace

TCardSession::TCardSession(QObject* parent)
    : QObject(parent), FOwnClock(std::make_unique<QtSessionClock>()), FClock(FOwnClock.get()) {
    Construct();
}

TCardSession::TCardSession(SessionClock& clock, QObject* parent) : QObject(parent), FClock(&clock) {
    Construct();
}

TCardSession::~TCardSession() {
    FClock->StopTimer(SessionTimer::Retry);
    StopConnectionTimers();
    // The card component stops reporting before it closes, so nothing reaches a half-gone
    // session.
    FCard.reset();
}

void TCardSession::Construct() {
    FCard = std::make_unique<TVM201>();
    FCard->SetKeepAlive({KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbeCount,
                         UnacknowledgedDataTimeoutMs});
    FLiveness = std::make_unique<LivenessWatch>(
        *FClock, QuietIntervalMs, AnswerDeadlineMs,
        LivenessWatch::Handlers{[this] { return Watching(); }, [this] { AskForStatus(); },
                                [this] { StoppedAnswering(); }});

    // These run inside the card component's own guarded socket handlers.
    FCard->OnConnect = [this](TVM201&) { CardConnected(); };
    FCard->OnDisconnect = [this](TVM201&) { CardDisconnected(); };
    FCard->OnError = [this](TVM201&, const std::string& message) { CardError(message); };
    FCard->OnAuthRequired = [this](TVM201&) { CardAuthRequired(); };
    FCard->OnAuthFailed = [this](TVM201&) { CardAuthFailed(); };
    FCard->OnStatusChanged = [this](TVM201&) { CardStatusChanged(); };
    FCard->OnNamesChanged = [this](TVM201&) { emit NamesChanged(); };
    FCard->OnBytesReceived = [this](TVM201&) { CardBytesReceived(); };
    FCard->OnReceive = [this](TVM201&, const TVM201Packet& packet) {
        CardFrameReceived(packet);
        emit FrameReceived(packet);
    };
    FCard->OnSend = [this](TVM201&, const TVM201Packet& packet) {
        CardFrameSent(packet);
        emit FrameSent(packet);
    };
}

void TCardSession::SetHost(const QString& host) {
    FHost = host;
}

void TCardSession::SetPort(int32_t port) {
    FPort = port;
}

void TCardSession::SetCredentials(const QString& username, const QString& password) {
    FUsername = username;
    FPassword = password;
}

void TCardSession::SetReconnect(bool reconnect) {
    FReconnect = reconnect;
}

void TCardSession::SetReadyGate(bool gate) {
    FReadyGate = gate;
}

void TCardSession::SetGreetingWaitMs(int greetingWaitMs) {
    FGreetingWaitMs = std::max(1, greetingWaitMs);
}

void TCardSession::SetLivenessTimes(int quietIntervalMs, int leastAnswerDeadlineMs) {
    FLiveness->SetTimes(quietIntervalMs, leastAnswerDeadlineMs);
}

void TCardSession::Start() {
    if (FHost.isEmpty())
        throw Exception("No host given");
    if (FPort < 1 || FPort > 65535)
        throw Exception(Format("Port %d is out of range", FPort));
    CloseQuietly();
    FClock->StopTimer(SessionTimer::Retry);
    FBackoff.Reset();
    FStopReason.clear();
    if (FHost != FNamedHost || FPort != FNamedPort) {
        FNamedHost = FHost;
        FNamedPort = FPort;
        if (FCard->ResetNames())
            emit NamesChanged();
    }
    Attempt();
}

void TCardSession::Attempt() {
    FSignIn = {};
    FRequestsSent = 0;
    FRequestsAnswered = 0;
    FPendingErrorReason.clear();
    FRetryDelayMs = 0;
    SetState(State::Connecting);
    FCard->SetHost(FHost);
    FCard->SetPort(FPort);
    try {
        FCard->Open();
    } catch (const std::exception& error) {
        ConnectionLost(QString::fromStdString(error.what()));
    }
}

void TCardSession::Stop() {
    FClock->StopTimer(SessionTimer::Retry);
    CloseQuietly();
    FStopReason.clear();
    FRetryDelayMs = 0;
    if (FState != State::Stopped)
        SetState(State::Stopped);
}

void TCardSession::StopConnectionTimers() {
    FClock->StopTimer(SessionTimer::Greeting);
    FLiveness->Stop();
}

void TCardSession::CloseQuietly() {
    StopConnectionTimers();
    FClosing = true;
    FCard->Close();
    FClosing = false;
}

void TCardSession::Authenticate(const QString& username, const QString& password) {
    FCard->Authenticate(username, password);
    if (FSignIn.Progress != SignIn::Stage::NotAsked && FCard->Connected()) {
        FSignIn.Progress = SignIn::Stage::Answered;
        // A card that accepts and then falls silent is asked for its state; one that says
        // nothing at all is noticed.
        StartGreetingWait();
        FLiveness->ExpectAnswer();
    }
}

void TCardSession::CardConnected() {
    SetState(State::SigningIn);
    if (FState != State::SigningIn)
        return;
    StartGreetingWait();
    FLiveness->Start();
}

void TCardSession::StartGreetingWait() {
    FClock->StartTimer(SessionTimer::Greeting, FGreetingWaitMs, [this] { GreetingTimeout(); });
}

void TCardSession::GreetingTimeout() {
    if (FState != State::SigningIn || SignInPending())
        return;
    AskForStatus();
}

void TCardSession::AskForStatus() {
    // A card that wants the sign-in first may answer with one more 'A'; see CardAuthRequired.
    if (FState == State::SigningIn && FSignIn.Progress != SignIn::Stage::Answered)
        ++FSignIn.EarlyStatusRequests;
    FCard->RequestStatus();
}

void TCardSession::CardBytesReceived() {
    // The card is at work: the greeting wait counts its silence, not the time since we
    // connected, and whatever was due has been answered.
    if (FClock->Pending(SessionTimer::Greeting))
        StartGreetingWait();
    if (SignInPending())
        FLiveness->Pause();
    else
        FLiveness->BytesReceived();
}

void TCardSession::CardFrameReceived(const TVM201Packet& packet) {
    if (packet.Command() == ReplyStatus && FRequestsAnswered < FRequestsSent)
        ++FRequestsAnswered;
    // A card that asks to sign in answers none of the requests still open.
    else if (packet.Command() == ReplyAuthRequired)
        FRequestsAnswered = FRequestsSent;
}

void TCardSession::CardFrameSent(const TVM201Packet& packet) {
    if (AnsweredWithStatus(packet.Command()))
        ++FRequestsSent;
    if (!SignInPending())
        FLiveness->FrameSent(packet.Command() == CommandRequestStatus);
}

bool TCardSession::Watching() const {
    return FCard->Connected() && !SignInPending() &&
           (FState == State::SigningIn || FState == State::Ready);
}

void TCardSession::StoppedAnswering() {
    const QString reason = QString::fromLatin1(StoppedAnsweringMessage);
    CloseQuietly();
    emit ConnectionError(reason);
    if (FState != State::Stopped && FState != State::Waiting)
        ConnectionLost(reason);
}

void TCardSession::CardAuthRequired() {
    FClock->StopTimer(SessionTimer::Greeting);
    if (FSignIn.OwnerAnswering)
        return;
    if (FSignIn.Progress == SignIn::Stage::Answered && FSignIn.EarlyStatusRequests > 0) {
        --FSignIn.EarlyStatusRequests;
        return;
    }
    if (OnAuthRequired) {
        // The window asks its user: every request is the user's to answer, and the dialog
        // itself is never open twice. The card waits for the answer as long as the user
        // takes: nothing is due from it meanwhile.
        FSignIn.Progress = SignIn::Stage::Asked;
        FLiveness->Pause();
        if (FState == State::Ready)
            SetState(State::SigningIn);
        FSignIn.OwnerAnswering = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{FSignIn.OwnerAnswering};
        OnAuthRequired(*this);
        return;
    }
    if (FUsername.isEmpty()) {
        SignInFailure(QString::fromLatin1(NoCredentialsMessage));
        return;
    }
    // Asking again after our answer is the card's way of refusing it. Answering once more
    // with the same credentials would only loop.
    if (FSignIn.Progress == SignIn::Stage::Answered || FSignIn.Progress == SignIn::Stage::Refused) {
        SignInFailure(QString::fromLatin1(AuthenticationFailedMessage));
        return;
    }
    FSignIn.Progress = SignIn::Stage::Asked;
    if (FState == State::Ready)
        SetState(State::SigningIn);
    Authenticate(FUsername, FPassword);
}

void TCardSession::CardAuthFailed() {
    if (!FReadyGate) {
        // The user answers again if the card asks again; the connection is the card's to end.
        // Meanwhile the card waits for credentials and answers nothing else: its silence is no
        // sign of a frozen card (a dead link is still found by the socket's own time-outs).
        FSignIn.Progress = SignIn::Stage::Refused;
        FClock->StopTimer(SessionTimer::Greeting);
        FLiveness->Pause();
        if (FState == State::SigningIn || FState == State::Ready)
            emit SignInFailed(QString::fromLatin1(AuthenticationFailedMessage));
        return;
    }
    SignInFailure(QString::fromLatin1(AuthenticationFailedMessage));
}

void TCardSession::SignInFailure(const QString& message) {
    if (FState == State::Stopped)
        return;
    // Wrong credentials stay wrong: the session stops rather than retry them in a loop.
    FClock->StopTimer(SessionTimer::Retry);
    CloseQuietly();
    FStopReason = message;
    FRetryDelayMs = 0;
    emit SignInFailed(message);
    if (FState != State::Stopped)
        SetState(State::Stopped);
}

void TCardSession::CardStatusChanged() {
    if (FState == State::Ready) {
        emit StatusChanged();
        return;
    }
    // Only a status that follows the answer to a sign-in request shows the answer accepted;
    // one that arrives while the request is still open says nothing about it.
    if (FState != State::SigningIn)
        return;
    if (SignInPending()) {
        // Without the gate the card's report is shown all the same: it is the card's own.
        if (!FReadyGate)
            emit StatusChanged();
        return;
    }
    FClock->StopTimer(SessionTimer::Greeting);
    FBackoff.ConnectionUp(FClock->NowMs());
    SetState(State::Ready);
    if (FState == State::Ready)
        emit StatusChanged();
}

void TCardSession::CardError(const std::string& message) {
    const QString reason = QString::fromStdString(message);
    emit ConnectionError(reason);
    if (FState == State::Stopped)
        return;
    if (FState == State::Connecting) {
        if (!FCard->Connected())
            ConnectionLost(reason);
        return;
    }
    // An error on an established connection is followed by its disconnect, which decides
    // what comes next; the error only names the reason.
    FPendingErrorReason = reason;
    if (!FCard->Connected())
        ConnectionLost(reason);
}

void TCardSession::CardDisconnected() {
    if (FClosing || FState == State::Stopped || FState == State::Waiting)
        return;
    const QString reason = FPendingErrorReason.isEmpty() ? QString::fromLatin1(ClosedByCardMessage)
                                                         : FPendingErrorReason;
    ConnectionLost(reason);
}

void TCardSession::ConnectionLost(const QString& reason) {
    StopConnectionTimers();
    FPendingErrorReason.clear();
    if (!FReconnect) {
        FStopReason = reason;
        FRetryDelayMs = 0;
        SetState(State::Stopped);
        return;
    }
    FRetryDelayMs = FBackoff.NextDelayMs(FClock->NowMs());
    FStopReason = reason;
    FNextAttemptAtMs = FClock->NowMs() + FRetryDelayMs;
    SetState(State::Waiting);
    if (FState == State::Waiting)
        FClock->StartTimer(SessionTimer::Retry, FRetryDelayMs, [this] {
            if (FState == State::Waiting)
                Attempt();
        });
}

void TCardSession::SetState(State state) {
    if (state == FState)
        return;
    FState = state;
    if (state == State::Ready || state == State::Connecting || state == State::SigningIn)
        FStopReason.clear();
    emit StateChanged(state);
}

bool TCardSession::TakesCommands() const {
    if (!FCard->Connected())
        return false;
    return FState == State::Ready || (!FReadyGate && FState == State::SigningIn);
}

int64_t TCardSession::NextAttemptInMs() const {
    if (FState != State::Waiting)
        return 0;
    return std::max<int64_t>(0, FNextAttemptAtMs - FClock->NowMs());
}

void TCardSession::RequireReady() const {
    if (!TakesCommands())
        throw EVM201(NotReadyMessage);
}

void TCardSession::Send(const TVM201Command& command) {
    RequireReady();
    FCard->Send(command);
}

void TCardSession::SwitchOn(uint8_t mask) {
    Send({TVM201Command::Action::SwitchOn, mask});
}

void TCardSession::SwitchOff(uint8_t mask) {
    Send({TVM201Command::Action::SwitchOff, mask});
}

void TCardSession::Toggle(uint8_t mask) {
    Send({TVM201Command::Action::Toggle, mask});
}

void TCardSession::Force(uint8_t mask) {
    Send({TVM201Command::Action::Force, mask});
}

void TCardSession::EnableTimer(uint8_t mask) {
    Send({TVM201Command::Action::EnableTimer, mask});
}

void TCardSession::DisableTimer(uint8_t mask) {
    Send({TVM201Command::Action::DisableTimer, mask});
}

void TCardSession::Pulse(uint8_t mask, int32_t length, TVM201PulseUnit lengthUnit) {
    Send({TVM201Command::Action::Pulse, mask, length, lengthUnit});
}

void TCardSession::RequestStatus() {
    Send({TVM201Command::Action::RequestStatus});
}
