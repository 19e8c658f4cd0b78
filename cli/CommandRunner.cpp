#include "CommandRunner.h"

#include "ExceptionHandler.h"
#include "StandardStreams.h"

#include <algorithm>

namespace {

constexpr int RelayCount = 8;

uint8_t MaskOf(int relayNumber) {
    return static_cast<uint8_t>(1u << (relayNumber - 1));
}

QString Address(const ConnectionSettings& connection) {
    const QString host = connection.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + connection.Host + QLatin1Char(']')
                             : connection.Host;
    return host + QLatin1Char(':') + QString::number(connection.Port);
}

} // namespace

CommandRunner::CommandRunner(const CommandLine& commandLine, const ConnectionSettings& connection,
                             OutputWriter output, TextWriter errors)
    : FCommandLine(commandLine), FConnection(connection), FOutput(std::move(output)),
      FErrors(std::move(errors)),
      // A short --timeout still leaves room for the phases that wait for the card to settle.
      FAnswerWaitMs(std::max(1, std::min(AnswerWaitMs, commandLine.TimeoutMs / 4))),
      FQuietMs(std::max(1, std::min(QuietMs, commandLine.TimeoutMs / 8))) {
    FDeadline.setSingleShot(true);
    FQuiet.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { DeadlineReached(); }); });
    connect(&FQuiet, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { QuietReached(); }); });

    // These run inside the component's own guarded socket handlers.
    FCard.OnConnect = [this](TVM201&) { Connected(); };
    FCard.OnDisconnect = [this](TVM201&) { Disconnected(); };
    FCard.OnReceive = [this](TVM201&, const TVM201Packet&) { FrameReceived(); };
    FCard.OnAuthRequired = [this](TVM201&) { AuthRequired(); };
    FCard.OnAuthFailed = [this](TVM201&) {
        Fail(ExitCode::SignInFailed, QStringLiteral("Authentication failed"));
    };
    FCard.OnStatusChanged = [this](TVM201&) { StatusChanged(); };
}

void CommandRunner::Start(const QDeadlineTimer& deadline) {
    if (FPhase != Phase::Idle)
        return;
    FPhase = Phase::Connecting;
    FDeadline.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    FCard.SetHost(FConnection.Host);
    FCard.SetPort(FConnection.Port);
    try {
        FCard.Open();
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
    FQuiet.stop();
    // Our own close: the disconnect it reports is no longer a failure.
    FCard.Close();
    emit Finished(ExitStatus(code));
}

void CommandRunner::Connected() {
    if (FPhase == Phase::Connecting)
        StartSettling(Phase::Greeting);
}

void CommandRunner::Disconnected() {
    // A failed attempt reports its error, not a disconnect; anything later is a lost card.
    if (FPhase != Phase::Done && FPhase != Phase::Connecting && FPhase != Phase::Idle)
        Fail(ExitCode::ConnectionFailed, QStringLiteral("the card closed the connection"));
}

void CommandRunner::FrameReceived() {
    if (FPhase == Phase::Greeting || FPhase == Phase::SigningIn)
        WaitForQuiet(FQuietMs);
    else if (FPhase == Phase::Commanding)
        WaitForQuiet(FAnswerWaitMs);
}

void CommandRunner::AuthRequired() {
    if (FPhase == Phase::Done)
        return;
    if (FPhase != Phase::Greeting) {
        Fail(ExitCode::SignInFailed,
             FSignedIn ? QStringLiteral("the card asked to sign in again: the sign-in was not "
                                        "accepted")
                       : QStringLiteral("the card asked to sign in only after the commands "
                                        "were sent"));
        return;
    }
    if (!FConnection.HasCredentials()) {
        const bool noUser = FConnection.UserName.isEmpty();
        const bool noPassword = FConnection.Password.isEmpty();
        Fail(ExitCode::SignInFailed,
             noUser && noPassword
                 ? QStringLiteral("the card asks to sign in, but no user name and password were "
                                  "given (--user, --password-file)")
             : noUser ? QStringLiteral("the card asks to sign in, but no user name was given "
                                       "(--user)")
                      : QStringLiteral("the card asks to sign in, but no password was given "
                                       "(--password-file)"));
        return;
    }
    FSignedIn = true;
    FCard.Authenticate(FConnection.UserName, FConnection.Password);
    StartSettling(Phase::SigningIn);
}

void CommandRunner::StatusChanged() {
    if (FPhase == Phase::Commanding) {
        if (++FCommandAnswers >= FCommandsSent)
            SendStatusRequest();
    } else if (FPhase == Phase::AwaitingStatus) {
        const CardState state = CardState::Of(FCard);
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
    } else if (FPhase == Phase::Watching) {
        const CardState state = CardState::Of(FCard);
        if (FLastShown && state.SameStates(*FLastShown))
            return;
        Show(state);
        FLastShown = state;
    }
}

void CommandRunner::QuietReached() {
    switch (FPhase) {
    case Phase::Greeting:
    case Phase::SigningIn:
        SendCommands();
        break;
    case Phase::Commanding:
        SendStatusRequest();
        break;
    default:
        break;
    }
}

void CommandRunner::DeadlineReached() {
    if (FPhase == Phase::Done || FPhase == Phase::Watching)
        return;
    const QString seconds = SecondsText(FCommandLine.TimeoutMs);
    Fail(ExitCode::TimedOut,
         FPhase == Phase::Connecting
             ? QStringLiteral("no connection within %1").arg(seconds)
             : QStringLiteral("no status from the card within %1").arg(seconds));
}

void CommandRunner::StartSettling(Phase phase) {
    FPhase = phase;
    FPhaseClock.start();
    FQuiet.start(FAnswerWaitMs);
}

void CommandRunner::WaitForQuiet(int intervalMs) {
    const qint64 left = SettleLimitMs - FPhaseClock.elapsed();
    FQuiet.start(static_cast<int>(std::clamp<qint64>(left, 0, intervalMs)));
}

void CommandRunner::SendCommands() {
    const CommandLine& line = FCommandLine;
    for (int relay : line.Relays) {
        const uint8_t mask = MaskOf(relay);
        switch (line.Action) {
        case Command::On:
            FCard.SwitchOn(mask);
            break;
        case Command::Off:
            FCard.SwitchOff(mask);
            break;
        case Command::Toggle:
            FCard.Toggle(mask);
            break;
        case Command::Force:
            FCard.Force(mask);
            break;
        case Command::TimerOn:
            FCard.EnableTimer(mask);
            break;
        case Command::TimerOff:
            FCard.DisableTimer(mask);
            break;
        case Command::Pulse:
            FCard.Pulse(mask, line.PulseLength, line.PulseUnit);
            break;
        default:
            break;
        }
    }
    FCommandsSent = static_cast<int>(line.Relays.size());
    // As the window's "All relays off": one switch-off per relay, not one frame for all.
    if (line.Action == Command::AllOff) {
        for (int relay = 1; relay <= RelayCount; ++relay)
            FCard.SwitchOff(MaskOf(relay));
        FCommandsSent = RelayCount;
    }

    if (FPhase == Phase::Done)
        return; // a send error ended the run
    FCommandAnswers = 0;
    if (FCommandsSent > 0)
        StartSettling(Phase::Commanding);
    else
        SendStatusRequest();
}

void CommandRunner::SendStatusRequest() {
    FQuiet.stop();
    FPhase = Phase::AwaitingStatus;
    FCard.RequestStatus();
}

void CommandRunner::Show(const CardState& state) {
    const QString text = FCommandLine.Json ? StateAsJson(state) + QLatin1Char('\n')
                         : FCommandLine.Action == Command::Watch
                             ? StateAsLine(state) + QLatin1Char('\n')
                             : StateAsTable(state);
    if (const int errorNumber = FOutput(text))
        OutputFailed(errorNumber);
}

QString SecondsText(int milliseconds) {
    const QString number = QString::number(milliseconds / 1000.0, 'g', 6);
    return number +
           (number == QLatin1String("1") ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}
