#pragma once

#include "LivenessWatch.h"
#include "ReconnectBackoff.h"
#include "SessionClock.h"
#include "VM201.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

// One card kept connected: a layer over TVM201 that knows when the card is ready, signs in
// with the credentials it was given, reconnects after the connection ends (when asked to) and
// reports its state. The window, vm201ctl and the MQTT bridge all use it.
//
// The session is ready once the connection is up, the card's sign-in request (if any) has
// been answered and not refused, and a status frame has arrived after that. It never sends a
// relay command on its own and never keeps one for later: a command given while not ready
// throws.
//
// It also notices a card that stops answering (see LivenessWatch): while connected, a card
// that has sent nothing for QuietIntervalMs is asked for its status; a command must be
// followed by something from the card within the answer deadline, or the card is asked for
// its status; and a status request (the session's or the owner's) must be answered within
// twice the answer deadline, or the connection ends as lost, with the reason "The card
// stopped answering".
//
// A late card is a card: the answer deadline follows the card's answer times on the
// connection, twice the slowest, from AnswerDeadlineMs up to twice that. A card that answers
// fast and then freezes is lost within QuietIntervalMs + 2 * AnswerDeadlineMs (30 s) of its
// last byte, within 3 * AnswerDeadlineMs (15 s) with a command in flight; a card that answers
// up to 2 * AnswerDeadlineMs late (its greeting included) becomes ready and stays connected,
// and when it freezes it is lost within QuietIntervalMs + 4 * AnswerDeadlineMs (40 s).
//
// Nothing of this runs while a sign-in is pending: while the owner answers the card's sign-in
// request, or (without the ready gate) after the card refused the credentials until new ones
// go out; the card then answers nothing else. A dead link is still found meanwhile by the
// socket's keep-alive and TCP_USER_TIMEOUT, which ends a connection whose sent data stays
// unacknowledged.
class TCardSession : public QObject {
    Q_OBJECT
public:
    enum class State {
        Stopped,    // not started, stopped by the owner, or given up (see StopReason)
        Connecting, // the TCP connection is being made
        SigningIn,  // connected; waiting for the card's greeting or its answer to the sign-in
        Ready,      // the card's state is known and commands go out
        Waiting     // the connection ended or failed; the next attempt is due in a while
    };

    // Reconnection delays: the first after a failure, the most, and how long a connection
    // must have stayed ready for the next delay to start from the first again.
    static constexpr int FirstRetryDelayMs = 500;
    static constexpr int MaximumRetryDelayMs = 30000;
    static constexpr int StableConnectionMs = 60000;
    // A card that falls silent for this long after connecting (or after our answer to its
    // sign-in request) without having reported its state is asked for it.
    static constexpr int GreetingWaitMs = 300;

    // Liveness (see above): the quiet interval, and the least answer deadline, which a card
    // that answers late stretches up to twice.
    static constexpr int QuietIntervalMs = 20000;
    static constexpr int AnswerDeadlineMs = 5000;
    static constexpr int UnacknowledgedDataTimeoutMs = 20000;

    // Keep-alive on the card's socket: a card that lost power is noticed within
    // idle + interval * count seconds.
    static constexpr int KeepAliveIdleSeconds = 10;
    static constexpr int KeepAliveIntervalSeconds = 5;
    static constexpr int KeepAliveProbeCount = 3;

    explicit TCardSession(QObject* parent = nullptr);
    // For tests: a clock of their own. The session does not take ownership.
    TCardSession(SessionClock& clock, QObject* parent = nullptr);
    ~TCardSession() override;

    void SetHost(const QString& host);
    void SetPort(int32_t port);
    // The credentials for the card's sign-in request; an empty user name means none given.
    void SetCredentials(const QString& username, const QString& password);
    // Whether an ended connection or a failed attempt is tried again. Off by default.
    void SetReconnect(bool reconnect);
    // How long a connected card may stay silent before it is asked for its state; a caller
    // with a short time limit of its own shortens it.
    void SetGreetingWaitMs(int greetingWaitMs);
    // The liveness times: the quiet interval and the least answer deadline (see above).
    void SetLivenessTimes(int quietIntervalMs, int leastAnswerDeadlineMs);
    bool Reconnect() const { return FReconnect; }
    // On (the default): commands wait until the session is ready, a status counts only once
    // the sign-in request is answered, and a refused sign-in ends the connection. Off, for an
    // owner whose user drives the connection by hand (the window without reconnection):
    // commands go out and statuses are reported from the moment the connection is up, and a
    // refused sign-in is reported while the connection stays as the card keeps it, for the
    // card may ask again. The liveness watch runs either way.
    void SetReadyGate(bool gate);

    // When assigned, the card's sign-in request is handed to this instead of being answered
    // with the credentials set: it answers with Authenticate or ends with Stop, possibly from
    // inside a nested event loop (the window's dialog). A second request while an earlier one
    // is still being answered is ignored.
    std::function<void(TCardSession& session)> OnAuthRequired;

    // Starts connecting. Throws Exception when no attempt can ever succeed (no host, a port
    // outside 1 to 65535): that is the caller's to fix, not the network's. Another card (host
    // or port) than the last one started begins with the default names (NamesChanged): the
    // names another card gave are not this one's. The same card keeps the names it gave.
    void Start();
    // Ends the connection and any wait for the next attempt; State becomes Stopped with the
    // reason "stopped". Safe from inside any of the session's signals.
    void Stop();
    // Sends the sign-in frames; for OnAuthRequired.
    void Authenticate(const QString& username, const QString& password);

    State CurrentState() const { return FState; }
    bool Ready() const { return FState == State::Ready; }
    // The commands below go out now (see SetReadyGate).
    bool TakesCommands() const;
    // Why the session is Stopped or Waiting: the error's message, "The card closed the
    // connection" or the sign-in failure; "" while running and after Stop.
    const QString& StopReason() const { return FStopReason; }
    // While Waiting: the delay before the next attempt.
    int RetryDelayMs() const { return FRetryDelayMs; }
    // While Waiting: the time left on the session's clock before the next attempt; else 0.
    int64_t NextAttemptInMs() const;

    // The card answers every relay command and every status request with one status frame, in
    // the order it got them. On the current connection: how many such requests went out (the
    // session's own included), and how many status frames came while some were open. The card
    // also sends statuses nobody asked for (its input changes, another client's command, a
    // pulse ends), which count the same, so the count reaching a number proves nothing about a
    // given answer: the difference is only the fewest requests still owed, and RequestsSent()
    // the most. Which status answers a request takes matching the statuses against what the
    // requests do (see vm201ctl's AnswerMatcher). A sign-in request from the card answers
    // every request still open.
    int64_t RequestsSent() const { return FRequestsSent; }
    int64_t RequestsAnswered() const { return FRequestsAnswered; }

    // The card's names and last reported states (the same model TVM201 keeps). Read-only:
    // every command goes through the session's own, which refuse it unless ready.
    const TVM201& Card() const { return *FCard; }

    // Commands while the session takes them (see TakesCommands); otherwise they throw EVM201 "Not
    // connected to the card" and send nothing.
    void Send(const TVM201Command& command);
    void SwitchOn(uint8_t mask);
    void SwitchOff(uint8_t mask);
    void Toggle(uint8_t mask);
    void Force(uint8_t mask);
    void EnableTimer(uint8_t mask);
    void DisableTimer(uint8_t mask);
    void Pulse(uint8_t mask, int32_t length, TVM201PulseUnit lengthUnit);
    void RequestStatus();

signals:
    // Every change of State; RetryDelayMs and StopReason are set before it is emitted.
    void StateChanged(TCardSession::State state);
    // A connection attempt failed or an established connection ended with an error (not the
    // card's ordinary close): the message as the card library words it. With reconnection on,
    // a Waiting state follows.
    void ConnectionError(const QString& message);
    // The card refused the credentials or asked for sign-in when none were given. Reported
    // once; the session then stops with this message as the reason and does not retry.
    void SignInFailed(const QString& message);
    // Every status frame while ready, including the one that made the session ready.
    void StatusChanged();
    // A name frame changed a relay's or the input's name.
    void NamesChanged();
    // Every frame in each direction, for logging.
    void FrameReceived(const TVM201Packet& packet);
    void FrameSent(const TVM201Packet& packet);

private:
    void Construct();
    void Attempt();
    void CardConnected();
    void CardDisconnected();
    void CardError(const std::string& message);
    void CardAuthRequired();
    void CardAuthFailed();
    void CardStatusChanged();
    void CardBytesReceived();
    void CardFrameReceived(const TVM201Packet& packet);
    void CardFrameSent(const TVM201Packet& packet);
    void StartGreetingWait();
    void GreetingTimeout();
    // Asks for the status on the session's own account (the greeting wait, liveness).
    void AskForStatus();
    // The card waits for credentials: it asked and no answer has gone out, or it refused the
    // last answer and no new one has gone out.
    bool SignInPending() const {
        return FSignIn.Progress == SignIn::Stage::Asked ||
               FSignIn.Progress == SignIn::Stage::Refused;
    }
    // Whether the liveness watch's time-outs count now.
    bool Watching() const;
    // The card did not answer a status request in time.
    void StoppedAnswering();
    void StopConnectionTimers();
    void SignInFailure(const QString& message);
    // The connection ended or an attempt failed without our asking: wait and retry, or stop.
    void ConnectionLost(const QString& reason);
    void CloseQuietly();
    void SetState(State state);
    void RequireReady() const;

    std::unique_ptr<SessionClock> FOwnClock;
    SessionClock* FClock = nullptr;
    std::unique_ptr<TVM201> FCard;
    QString FHost;
    int32_t FPort = TVM201::DefaultPort;
    // The card the model's names came from: the host and port last started.
    QString FNamedHost;
    int32_t FNamedPort = 0;
    QString FUsername;
    QString FPassword;
    State FState = State::Stopped;
    QString FStopReason;
    int FRetryDelayMs = 0;
    ReconnectBackoff FBackoff{{FirstRetryDelayMs, MaximumRetryDelayMs, StableConnectionMs},
                              [this] { return FClock->Random(); }};
    int64_t FNextAttemptAtMs = 0;
    bool FReadyGate = true;
    int FGreetingWaitMs = GreetingWaitMs;
    std::unique_ptr<LivenessWatch> FLiveness;
    int64_t FRequestsSent = 0;
    int64_t FRequestsAnswered = 0;
    bool FReconnect = false;
    // Our own Close is under way: the disconnect it reports is not a loss.
    bool FClosing = false;
    // This connection's sign-in.
    struct SignIn {
        enum class Stage {
            NotAsked, // the card has not asked
            Asked,    // the card asked; no answer has gone out yet
            Answered, // our answer went out
            Refused   // the card refused our answer and waits for another (without the gate)
        };
        Stage Progress = Stage::NotAsked;
        // The owner's OnAuthRequired is running.
        bool OwnerAnswering = false;
        // Status requests sent before the sign-in was answered: a card that wants the sign-in
        // first may answer each with one more 'A', which is no refusal of our answer.
        int EarlyStatusRequests = 0;
    };
    SignIn FSignIn;
    // A connection error's message, for the disconnect that follows it.
    QString FPendingErrorReason;
};
