#include "CommandRunner.h"

#include "CardVocabulary.h"

#include "ExceptionHandler.h"
#include "HostAndPort.h"
#include "StandardStreams.h"

#include <algorithm>
#include <vector>

namespace {

ReportedStatus StatusOf(const CardState& state) {
    ReportedStatus status;
    for (size_t index = 0; index < state.Relays.size(); ++index) {
        if (state.Relays[index].On)
            status.RelaysOn |= static_cast<uint8_t>(1u << index);
        if (state.Relays[index].Timer)
            status.Timers |= static_cast<uint8_t>(1u << index);
    }
    status.InputOn = state.InputOn;
    return status;
}

uint8_t MaskOf(int relayNumber) {
    return static_cast<uint8_t>(1u << (relayNumber - 1));
}

QString Address(const ConnectionSettings& connection) {
    return HostAndPortText(connection.Host, connection.Port);
}

QString MissingCredentials(const ConnectionSettings& connection) {
    const bool noUser = connection.UserName.isEmpty();
    const bool noPassword = connection.Password.isEmpty();
    if (noUser && noPassword)
        return QStringLiteral("the card asks to sign in, but no user name and password were "
                              "given (--user, --password-file)");
    if (noUser)
        return QStringLiteral("the card asks to sign in, but no user name was given (--user)");
    return QStringLiteral("the card asks to sign in, but no password was given "
                          "(--password-file)");
}

} // namespace

CommandRunner::CommandRunner(const CommandLine& commandLine, const ConnectionSettings& connection,
                             OutputWriter output, TextWriter errors)
    : FCommandLine(commandLine), FConnection(connection), FOutput(std::move(output)),
      FErrors(std::move(errors)) {
    FDeadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the time-out is a promise to the caller.
    FDeadline.setTimerType(Qt::PreciseTimer);
    connect(&FDeadline, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { DeadlineReached(); }); });
    connect(&FSession, &TCardSession::StateChanged, this, [this](TCardSession::State state) {
        platform::Guarded([this, state] { SessionStateChanged(state); });
    });
    connect(&FSession, &TCardSession::StatusChanged, this,
            [this] { platform::Guarded([this] { SessionStatusChanged(); }); });
    connect(&FSession, &TCardSession::SignInFailed, this, [this](const QString& message) {
        platform::Guarded([this, message] { SessionSignInFailed(message); });
    });
    connect(&FSession, &TCardSession::ConnectionError, this,
            [this](const QString& message) { FConnectionError = message; });
    connect(&FSession, &TCardSession::FrameSent, this, [this](const TVM201Packet& packet) {
        platform::Guarded([this, &packet] { SessionFrameSent(packet); });
    });
}

bool CommandRunner::KeepsReconnecting() const {
    return FCommandLine.Action == Command::Watch && FCommandLine.Reconnect;
}

void CommandRunner::Start(const QDeadlineTimer& deadline) {
    if (FPhase != Phase::Idle)
        return;
    FPhase = Phase::Connecting;
    // Only both together sign in; with one missing the card's request is a failure that
    // names what is missing, and nothing is sent.
    if (FConnection.HasCredentials())
        FSession.SetCredentials(FConnection.UserName, FConnection.Password);
    FSession.SetHost(FConnection.Host);
    FSession.SetPort(FConnection.Port);
    FSession.SetReconnect(KeepsReconnecting());
    // A silent card is asked for its state well within a short --timeout.
    FSession.SetGreetingWaitMs(
        std::min(TCardSession::GreetingWaitMs, std::max(1, FCommandLine.TimeoutMs / 4)));
    // A single command has --timeout for its limit: a card that answers late within it is not
    // given up on as one that stopped answering (nor asked for its status meanwhile).
    if (FCommandLine.Action != Command::Watch)
        FSession.SetLivenessTimes(TCardSession::QuietIntervalMs,
                                  std::max(TCardSession::AnswerDeadlineMs, FCommandLine.TimeoutMs));
    FDeadlineAt = deadline;
    if (!KeepsReconnecting())
        FDeadline.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    try {
        FSession.Start();
    } catch (const std::exception& error) {
        Fail(ExitCode::ConnectionFailed, QString::fromStdString(error.what()));
    }
}

void CommandRunner::Stop() {
    if (FPhase != Phase::Done)
        Finish(ExitCode::Success);
}

void CommandRunner::Fail(ExitCode code, const QString& message) {
    if (FPhase == Phase::Done)
        return;
    FErrors(QStringLiteral("vm201ctl: %1: %2").arg(Address(FConnection), message));
    Finish(code);
}

void CommandRunner::OutputFailed(int errorNumber) {
    if (FPhase == Phase::Done)
        return;
    FErrors(OutputFailureLine(errorNumber));
    Finish(ExitCode::Failure);
}

void CommandRunner::Finish(ExitCode code) {
    FPhase = Phase::Done;
    FDeadline.stop();
    // Our own stop: the state change it reports is no longer a failure.
    FSession.Stop();
    emit Finished(ExitStatus(code));
}

void CommandRunner::SessionStateChanged(TCardSession::State state) {
    if (FPhase == Phase::Done)
        return;
    switch (state) {
    case TCardSession::State::Ready:
        FReadyStatusDue = true;
        break;
    case TCardSession::State::Connecting:
        FConnectionError.clear();
        break;
    case TCardSession::State::SigningIn:
        // A new connection's sign-in is no concern of ours: only a request to sign in while
        // our request waits for its answer is.
        if (FPhase != Phase::AwaitingStatus)
            break;
        // Watching sends nothing but status requests: it asks again once signed in.
        if (FCommandLine.Action == Command::Watch) {
            FPhase = Phase::Connecting;
            break;
        }
        // What the card did with the frames already sent is unknown, and they are never sent
        // again.
        Fail(ExitCode::SignInFailed,
             FCommandsSent > 0
                 ? QStringLiteral("the card asked to sign in only after the commands were sent")
                 : QStringLiteral("the card asked to sign in only after the status request was "
                                  "sent"));
        break;
    case TCardSession::State::Waiting:
        CardAway();
        break;
    case TCardSession::State::Stopped:
        // Sign-in failures are told by their own signal, before this.
        Fail(ExitCode::ConnectionFailed, FConnectionError.isEmpty()
                                             ? QStringLiteral("the card closed the connection")
                                             : FConnectionError);
        break;
    }
}

void CommandRunner::SessionStatusChanged() {
    if (FReadyStatusDue) {
        FReadyStatusDue = false;
        Ready();
        return;
    }
    switch (FPhase) {
    case Phase::AwaitingStatus:
        StatusArrived();
        break;
    case Phase::Watching: {
        const CardState state = CardState::Of(FSession.Card());
        if (FLastShown && state.SameStates(*FLastShown))
            return;
        Show(state);
        FLastShown = state;
        break;
    }
    default:
        break;
    }
}

void CommandRunner::SessionFrameSent(const TVM201Packet& packet) {
    if (!FMatcher)
        return;
    if (!AnsweredWithStatus(packet.Command()))
        return;
    if (const auto command = TVM201Command::FromFrame(packet))
        FMatcher->Sent(*command);
}

void CommandRunner::StatusArrived() {
    FStatusAfterCommands = true;
    const CardState state = CardState::Of(FSession.Card());
    switch (FMatcher ? FMatcher->Received(StatusOf(state)) : AnswerMatcher::Verdict::Confirmed) {
    case AnswerMatcher::Verdict::Pending:
        return;
    case AnswerMatcher::Verdict::AskAgain:
        SendFrame([this] { FSession.RequestStatus(); });
        return;
    case AnswerMatcher::Verdict::Confirmed:
        break;
    }
    FMatcher.reset();
    Show(state);
    if (FPhase == Phase::Done)
        return; // standard output failed
    if (FCommandLine.Action != Command::Watch) {
        Finish(ExitCode::Success);
        return;
    }
    FPhase = Phase::Watching;
    FDeadline.stop();
    FLastShown = state;
}

// The status that made the session ready.
void CommandRunner::Ready() {
    if (FPhase == Phase::Connecting) {
        SendCommands();
        return;
    }
    if (FPhase != Phase::Watching)
        return;
    // Back after a loss (or signed in again): the card's state as it is now, which may have
    // changed while it was away.
    const CardState state = CardState::Of(FSession.Card());
    if (!FAway && FLastShown && state.SameStates(*FLastShown))
        return;
    Show(state);
    FLastShown = state;
}

void CommandRunner::CardAway() {
    // Only watch --reconnect waits for the next attempt. The next connection starts over,
    // however often the card went before its state was printed: its first state is printed
    // as the card's return.
    if (FPhase == Phase::AwaitingStatus) {
        FPhase = Phase::Connecting;
        FMatcher.reset();
    }
    // Told once per absence.
    if (FAway)
        return;
    FAway = true;
    const QString reason = FSession.StopReason();
    if (FCommandLine.Json)
        Write(ReasonAsJson(QStringLiteral("disconnected"), reason) + QLatin1Char('\n'));
    else
        Write(QStringLiteral("disconnected: ") + reason + QLatin1Char('\n'));
}

void CommandRunner::SessionSignInFailed(const QString& message) {
    Fail(ExitCode::SignInFailed,
         FConnection.HasCredentials() ? message : MissingCredentials(FConnection));
}

void CommandRunner::DeadlineReached() {
    if (FPhase == Phase::Done || FPhase == Phase::Watching)
        return;
    // However the timer was scheduled, the run never ends before its time.
    if (!FDeadlineAt.hasExpired()) {
        FDeadline.start(static_cast<int>(std::max<qint64>(1, FDeadlineAt.remainingTime())));
        return;
    }
    const QString seconds = SecondsText(FCommandLine.TimeoutMs);
    if (FSession.CurrentState() == TCardSession::State::Connecting)
        Fail(ExitCode::TimedOut, QStringLiteral("no connection within %1").arg(seconds));
    else if (FPhase == Phase::AwaitingStatus && FStatusAfterCommands)
        Fail(ExitCode::TimedOut,
             QStringLiteral("within %1 the card sent no status that surely shows its state after "
                            "the commands (a status may be the card's own rather than an answer)")
                 .arg(seconds));
    else
        Fail(ExitCode::TimedOut, QStringLiteral("no status from the card within %1").arg(seconds));
}

void CommandRunner::SendCommand(uint8_t mask) {
    const CommandLine& line = FCommandLine;
    if (const std::optional<TVM201Command::Action> action = InfoOf(line.Action).CardAction)
        FSession.Send({*action, mask, line.PulseLength, line.PulseUnit});
}

void CommandRunner::SendCommands() {
    FCommandsSent = 0;
    std::vector<int> relays = FCommandLine.Relays;
    // As the window's "All relays off": one switch-off per relay, not one frame for all.
    if (FCommandLine.Action == Command::AllOff) {
        relays.clear();
        for (int relay = 1; relay <= RelayCount; ++relay)
            relays.push_back(relay);
    }
    // Without commands, any status the card sends after our request shows its state now.
    // With them, the session's own status requests before it was ready may still be owed an
    // answer (the status that made it ready may have been the card's own): the matcher keeps
    // both readings.
    FMatcher.reset();
    FStatusAfterCommands = false;
    int64_t leastOpen = 0;
    int64_t mostOpen = 0;
    if (!relays.empty()) {
        mostOpen = FSession.RequestsSent();
        leastOpen = mostOpen - FSession.RequestsAnswered();
        FMatcher.emplace(StatusOf(CardState::Of(FSession.Card())), static_cast<int>(leastOpen),
                         static_cast<int>(mostOpen));
    }
    for (int relay : relays) {
        if (!SendFrame([this, relay] { SendCommand(MaskOf(relay)); }))
            return;
        ++FCommandsSent;
    }
    // Status requests right behind the commands: the card answers in order, so their answers
    // show the state after all of them. One for each earlier request that may still be owed,
    // and one more: a status wrongly taken for an answer then still comes after the commands
    // (see AnswerMatcher).
    for (int64_t request = leastOpen; request <= mostOpen; ++request)
        if (!SendFrame([this] { FSession.RequestStatus(); }))
            return;
    if (FMatcher)
        FMatcher->ConfirmAfterLast();
    FPhase = Phase::AwaitingStatus;
}

bool CommandRunner::SendFrame(const std::function<void()>& send) {
    try {
        send();
    } catch (const std::exception& error) {
        // The connection went while sending; what went out is not sent again. watch
        // --reconnect starts over on the next connection.
        if (!KeepsReconnecting())
            Fail(ExitCode::ConnectionFailed, QString::fromStdString(error.what()));
        return false;
    }
    // A write that failed ended the connection inside the send.
    return FPhase != Phase::Done && FSession.Ready();
}

void CommandRunner::Show(const CardState& state) {
    const bool back = FAway;
    FAway = false;
    if (FCommandLine.Json)
        Write(StateAsJson(state, back ? QStringLiteral("connected") : QString()) +
              QLatin1Char('\n'));
    else if (FCommandLine.Action == Command::Watch)
        Write((back ? QStringLiteral("connected: ") : QString()) + StateAsLine(state) +
              QLatin1Char('\n'));
    else
        Write(StateAsTable(state));
}

void CommandRunner::Write(const QString& text) {
    if (const int errorNumber = FOutput(text))
        OutputFailed(errorNumber);
}

QString SecondsText(int milliseconds) {
    const QString number = QString::number(milliseconds / 1000.0, 'g', 6);
    return number +
           (number == QLatin1String("1") ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}
