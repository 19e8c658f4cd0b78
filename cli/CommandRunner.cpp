#include "CommandRunner.h"

#include "ExceptionHandler.h"
#include "HostAndPort.h"
#include "StandardStreams.h"

#include <algorithm>
#include <vector>

namespace {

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
      FErrors(std::move(errors)),
      // A short --timeout still leaves room for a card that does not answer commands.
      FAnswerWaitMs(std::max(1, std::min(AnswerWaitMs, commandLine.TimeoutMs / 4))) {
    FDeadline.setSingleShot(true);
    FAnswerWait.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { DeadlineReached(); }); });
    connect(&FAnswerWait, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { AnswerWaitOver(); }); });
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
    FAnswerWait.stop();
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
        // The card asking to sign in while ready: what it did with the frames already sent is
        // unknown, and they are never sent again. Watching sends nothing, so it carries on.
        if (FPhase == Phase::Commanding || FPhase == Phase::AwaitingStatus)
            Fail(ExitCode::SignInFailed,
                 FCommandsSent > 0
                     ? QStringLiteral("the card asked to sign in only after the commands were "
                                      "sent")
                     : QStringLiteral("the card asked to sign in only after the status request "
                                      "was sent"));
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
    case Phase::Commanding:
        FAnswerWait.start(FAnswerWaitMs);
        if (++FCommandAnswers >= FCommandsSent)
            SendStatusRequest();
        break;
    case Phase::AwaitingStatus: {
        const CardState state = CardState::Of(FSession.Card());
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
        break;
    }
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
    // Only watch --reconnect waits for the next attempt; tell once per absence.
    if (FAway)
        return;
    FAway = true;
    const QString reason = FSession.StopReason();
    if (FCommandLine.Json)
        Write(ReasonAsJson(QStringLiteral("disconnected"), reason) + QLatin1Char('\n'));
    else
        Write(QStringLiteral("disconnected: ") + reason + QLatin1Char('\n'));
    // The next connection starts over: its first state is printed as the card's return.
    if (FPhase == Phase::AwaitingStatus)
        FPhase = Phase::Connecting;
}

void CommandRunner::AnswerWaitOver() {
    if (FPhase == Phase::Commanding)
        SendStatusRequest();
}

void CommandRunner::SessionSignInFailed(const QString& message) {
    Fail(ExitCode::SignInFailed,
         FConnection.HasCredentials() ? message : MissingCredentials(FConnection));
}

void CommandRunner::DeadlineReached() {
    if (FPhase == Phase::Done || FPhase == Phase::Watching)
        return;
    const QString seconds = SecondsText(FCommandLine.TimeoutMs);
    Fail(ExitCode::TimedOut,
         FSession.CurrentState() == TCardSession::State::Connecting
             ? QStringLiteral("no connection within %1").arg(seconds)
             : QStringLiteral("no status from the card within %1").arg(seconds));
}

void CommandRunner::SendCommand(uint8_t mask) {
    const CommandLine& line = FCommandLine;
    switch (line.Action) {
    case Command::On:
        FSession.SwitchOn(mask);
        break;
    case Command::Off:
    case Command::AllOff:
        FSession.SwitchOff(mask);
        break;
    case Command::Toggle:
        FSession.Toggle(mask);
        break;
    case Command::Force:
        FSession.Force(mask);
        break;
    case Command::TimerOn:
        FSession.EnableTimer(mask);
        break;
    case Command::TimerOff:
        FSession.DisableTimer(mask);
        break;
    case Command::Pulse:
        FSession.Pulse(mask, line.PulseLength, line.PulseUnit);
        break;
    default:
        break;
    }
}

void CommandRunner::SendCommands() {
    FPhase = Phase::Commanding;
    FCommandsSent = 0;
    FCommandAnswers = 0;
    std::vector<int> relays = FCommandLine.Relays;
    // As the window's "All relays off": one switch-off per relay, not one frame for all.
    if (FCommandLine.Action == Command::AllOff)
        relays = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int relay : relays) {
        try {
            SendCommand(MaskOf(relay));
        } catch (const std::exception& error) {
            // The connection went while sending; what went out is not sent again.
            Fail(ExitCode::ConnectionFailed, QString::fromStdString(error.what()));
        }
        if (FPhase == Phase::Done)
            return;
        ++FCommandsSent;
    }
    if (FCommandsSent > 0)
        FAnswerWait.start(FAnswerWaitMs);
    else
        SendStatusRequest();
}

void CommandRunner::SendStatusRequest() {
    FAnswerWait.stop();
    FPhase = Phase::AwaitingStatus;
    try {
        FSession.RequestStatus();
    } catch (const std::exception& error) {
        Fail(ExitCode::ConnectionFailed, QString::fromStdString(error.what()));
    }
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
