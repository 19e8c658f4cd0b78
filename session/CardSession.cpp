#include "CardSession.h"

#include "CardVocabulary.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <array>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

class TCardSession::QtClock : public SessionClock {
public:
    QtClock() {
        FElapsed.start();
        for (Slot& slot : FSlots) {
            slot.Timer.setSingleShot(true);
            // Precise: a coarse timer may fire up to 5 % early, and these are deadlines.
            slot.Timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&slot.Timer, &QTimer::timeout, [&slot] {
                // The action may start the timer again; take it out first.
                const std::function<void()> action = std::move(slot.Action);
                slot.Action = nullptr;
                if (action)
                    platform::Guarded(action);
            });
        }
    }
    int64_t NowMs() const override { return FElapsed.elapsed(); }
    void StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) override {
        Slot& slot = SlotOf(timer);
        slot.Action = std::move(action);
        slot.Timer.start(delayMs);
    }
    void StopTimer(SessionTimer timer) override {
        Slot& slot = SlotOf(timer);
        slot.Timer.stop();
        slot.Action = nullptr;
    }
    double Random() override { return QRandomGenerator::global()->generateDouble(); }

private:
    struct Slot {
        QTimer Timer;
        std::function<void()> Action;
    };
    Slot& SlotOf(SessionTimer timer) { return FSlots[static_cast<size_t>(timer)]; }

    QElapsedTimer FElapsed;
    std::array<Slot, 3> FSlots;
};

namespace {

const char* const NotReadyMessage = "Not connected to the card";
const char* const NoCredentialsMessage =
    "The card asks for a user name and password, and none were given";
const char* const AuthenticationFailedMessage = "Authentication failed";
const char* const ClosedByCardMessage = "The card closed the connection";
const char* const StoppedAnsweringMessage = "The card stopped answering";

// Short keep-alive times: the protocol has no heartbeat of its own, and the kernel's default
// would notice a card that lost power only after two hours. Keep-alive is silent while sent
// data waits to be acknowledged, and the kernel then retransmits for some 15 minutes: the
// user time-out bounds that.
void SetSocketOptions(qintptr descriptor) {
    if (descriptor < 0)
        return;
    const int socket = static_cast<int>(descriptor);
    const int on = 1;
    const int idle = TCardSession::KeepAliveIdleSeconds;
    const int interval = TCardSession::KeepAliveIntervalSeconds;
    const int count = TCardSession::KeepAliveProbeCount;
    const unsigned int userTimeout = TCardSession::UnacknowledgedDataTimeoutMs;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

} // namespace

TCardSession::TCardSession(QObject* parent)
    : QObject(parent), FOwnClock(std::make_unique<QtClock>()), FClock(FOwnClock.get()) {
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

void TCardSession::SetLivenessTimes(int quietIntervalMs, int answerDeadlineMs) {
    FQuietIntervalMs = std::max(1, quietIntervalMs);
    FAnswerDeadlineMs = std::max(1, answerDeadlineMs);
}

void TCardSession::Start() {
    if (FHost.isEmpty())
        throw Exception("No host given");
    if (FPort < 1 || FPort > 65535)
        throw Exception(Format("Port %d is out of range", FPort));
    CloseQuietly();
    FClock->StopTimer(SessionTimer::Retry);
    FNextRetryDelayMs = FirstRetryDelayMs;
    FStopReason.clear();
    Attempt();
}

void TCardSession::Attempt() {
    FSignInRequested = false;
    FSignInAnswered = false;
    FAnsweringSignIn = false;
    FEarlyStatusRequests = 0;
    FGreetingWaiting = false;
    FAnswerDue = false;
    FProbeSent = false;
    FRequestsSent = 0;
    FRequestsAnswered = 0;
    FPendingErrorReason.clear();
    FReadySinceMs = -1;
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
    FGreetingWaiting = false;
    FClock->StopTimer(SessionTimer::Greeting);
    FClock->StopTimer(SessionTimer::Liveness);
}

void TCardSession::CloseQuietly() {
    StopConnectionTimers();
    FClosing = true;
    FCard->Close();
    FClosing = false;
}

void TCardSession::Authenticate(const QString& username, const QString& password) {
    FCard->Authenticate(username, password);
    if (FSignInRequested && FCard->Connected()) {
        FSignInAnswered = true;
        // A card that accepts and then falls silent is asked for its state; one that says
        // nothing at all is noticed.
        StartGreetingWait();
        ExpectAnswer();
    }
}

void TCardSession::CardConnected() {
    SetSocketOptions(FCard->SocketDescriptor());
    SetState(State::SigningIn);
    if (FState != State::SigningIn)
        return;
    StartGreetingWait();
    StartQuietInterval();
}

void TCardSession::StartGreetingWait() {
    FGreetingWaiting = true;
    FClock->StartTimer(SessionTimer::Greeting, FGreetingWaitMs, [this] { GreetingTimeout(); });
}

void TCardSession::GreetingTimeout() {
    FGreetingWaiting = false;
    if (FState != State::SigningIn || OwnerAnswersSignIn())
        return;
    AskForStatus();
}

void TCardSession::AskForStatus() {
    // A card that wants the sign-in first may answer with one more 'A'; see CardAuthRequired.
    if (FState == State::SigningIn && !FSignInAnswered)
        ++FEarlyStatusRequests;
    FCard->RequestStatus();
}

void TCardSession::CardBytesReceived() {
    // The card is at work: the greeting wait counts its silence, not the time since we
    // connected, and whatever was due has been answered.
    if (FGreetingWaiting)
        StartGreetingWait();
    FAnswerDue = false;
    FProbeSent = false;
    if (!OwnerAnswersSignIn())
        StartQuietInterval();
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
    if (OwnerAnswersSignIn())
        return;
    // A card may leave a command unanswered, never a status request: the first one out since
    // the card's last byte must be answered within the deadline from itself.
    if (packet.Command() == CommandRequestStatus && !FProbeSent) {
        FProbeSent = true;
        FAnswerDue = true;
        FClock->StartTimer(SessionTimer::Liveness, FAnswerDeadlineMs,
                           [this] { LivenessTimeout(); });
        return;
    }
    ExpectAnswer();
}

void TCardSession::StartQuietInterval() {
    FClock->StartTimer(SessionTimer::Liveness, FQuietIntervalMs, [this] { LivenessTimeout(); });
}

void TCardSession::ExpectAnswer() {
    // The deadline runs from the first frame the card has not answered yet.
    if (FAnswerDue)
        return;
    FAnswerDue = true;
    FClock->StartTimer(SessionTimer::Liveness, FAnswerDeadlineMs, [this] { LivenessTimeout(); });
}

void TCardSession::LivenessTimeout() {
    if (!FCard->Connected() || OwnerAnswersSignIn() ||
        (FState != State::SigningIn && FState != State::Ready))
        return;
    if (FProbeSent) {
        // Not even a status request was answered: the card is gone, frozen or cut off.
        const QString reason = QString::fromLatin1(StoppedAnsweringMessage);
        CloseQuietly();
        emit ConnectionError(reason);
        if (FState != State::Stopped && FState != State::Waiting)
            ConnectionLost(reason);
        return;
    }
    // Quiet for the whole interval, or a command stays unanswered: ask (which starts the
    // status request's own deadline).
    AskForStatus();
}

void TCardSession::CardAuthRequired() {
    FGreetingWaiting = false;
    FClock->StopTimer(SessionTimer::Greeting);
    if (FAnsweringSignIn)
        return;
    if (FSignInAnswered && FEarlyStatusRequests > 0) {
        --FEarlyStatusRequests;
        return;
    }
    if (OnAuthRequired) {
        // The window asks its user: every request is the user's to answer, and the dialog
        // itself is never open twice. The card waits for the answer as long as the user
        // takes: nothing is due from it meanwhile.
        FSignInRequested = true;
        FSignInAnswered = false;
        FAnswerDue = false;
        FProbeSent = false;
        FClock->StopTimer(SessionTimer::Liveness);
        if (FState == State::Ready)
            SetState(State::SigningIn);
        FAnsweringSignIn = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{FAnsweringSignIn};
        OnAuthRequired(*this);
        return;
    }
    if (FUsername.isEmpty()) {
        SignInFailure(QString::fromLatin1(NoCredentialsMessage));
        return;
    }
    // Asking again after our answer is the card's way of refusing it. Answering once more
    // with the same credentials would only loop.
    if (FSignInAnswered) {
        SignInFailure(QString::fromLatin1(AuthenticationFailedMessage));
        return;
    }
    FSignInRequested = true;
    if (FState == State::Ready)
        SetState(State::SigningIn);
    Authenticate(FUsername, FPassword);
}

void TCardSession::CardAuthFailed() {
    if (!FReadyGate) {
        // The user answers again if the card asks again; the connection is the card's to end.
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
    if (FSignInRequested && !FSignInAnswered) {
        // Without the gate the card's report is shown all the same: it is the card's own.
        if (!FReadyGate)
            emit StatusChanged();
        return;
    }
    FGreetingWaiting = false;
    FClock->StopTimer(SessionTimer::Greeting);
    FReadySinceMs = FClock->NowMs();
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
    // A connection that stayed ready for a while was a good one: whatever ended it, the card
    // is worth trying again soon. A card that keeps failing is tried ever less often.
    if (FReadySinceMs >= 0 && FClock->NowMs() - FReadySinceMs >= StableConnectionMs)
        FNextRetryDelayMs = FirstRetryDelayMs;
    FReadySinceMs = -1;
    const int base = FNextRetryDelayMs;
    FNextRetryDelayMs = std::min(MaximumRetryDelayMs, base * 2);
    // Up to a fifth shorter, so that many clients of one card that restarted do not all come
    // back in the same instant.
    FRetryDelayMs = std::max(1, static_cast<int>(base * (1.0 - 0.2 * FClock->Random())));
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
