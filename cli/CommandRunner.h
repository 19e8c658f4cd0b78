#pragma once

#include "CardState.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "StoredSettings.h"
#include "VM201.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Runs one card command over the non-blocking card component, inside the event loop.
//
// The protocol has no request numbers and the card talks unasked: right after the connection
// it may send 'A' (sign in first), its names and a status frame, and it answers each relay
// command with a status frame of its own. So the run goes in phases:
//
//   Connecting     Open; the connection is made                           -> Greeting
//   Greeting       the card's first words: 'A' signs in at once           -> SigningIn
//                  settled with no 'A': the card needs no sign-in         -> sends the commands
//   SigningIn      'U' and 'W' sent; settled without 'X': accepted        -> sends the commands
//   Commanding     one status frame per command sent, or settled          -> sends 'R'
//   AwaitingStatus the first 'S' after our 'R' is the state we print      -> done (watch: Watching)
//   Watching       every 'S' that changes a relay, timer or the input is printed
//
// A phase has settled when nothing came for AnswerWaitMs, or, once the card has said
// something, when QuietMs passed without another frame. In Commanding every gap may be a
// slow answer, so it waits AnswerWaitMs throughout but moves on at once when as many status
// frames came as commands went out. Each of these waits is cut to a fraction of a short
// --timeout, and a card that never stops talking is moved on after SettleLimitMs.
//
// Commands go out only after the greeting, never before a sign-in the card may still ask
// for, and never twice: repeating a toggle or a pulse would undo or extend it. 'R' goes out
// only once the answers to the commands are in, so the status printed is the one answering
// our 'R' and not an earlier answer. --timeout bounds everything up to the first printed
// state. 'X', or an 'A' in any later phase, ends the run as a failed sign-in.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    using TextWriter = std::function<void(const QString& text)>;
    // Returns 0, or the errno of a write that failed.
    using OutputWriter = std::function<int(const QString& text)>;

    static constexpr int AnswerWaitMs = 1000;
    static constexpr int QuietMs = 250;
    static constexpr int SettleLimitMs = 3000;

    // output takes what goes to standard output, errors the one line for standard error.
    CommandRunner(const CommandLine& commandLine, const ConnectionSettings& connection,
                  OutputWriter output, TextWriter errors);

    // Starts connecting; call it from inside the event loop. The deadline is --timeout's,
    // which may have started before (reading the password counts against it).
    void Start(const QDeadlineTimer& deadline);
    // An interrupt: ends the run successfully (watch's way to stop).
    void Stop();
    // Ends the run with the code and writes the message as the one error line. Only the first
    // outcome counts; the card library's socket errors arrive here through the exception
    // display.
    void Fail(ExitCode code, const QString& message);
    // Standard output cannot be written: ends the run with Failure and one error line.
    void OutputFailed(int errorNumber);

signals:
    // Emitted once, with the exit status of the run.
    void Finished(int exitStatus);

private:
    enum class Phase {
        Idle,
        Connecting,
        Greeting,
        SigningIn,
        Commanding,
        AwaitingStatus,
        Watching,
        Done
    };

    void Connected();
    void Disconnected();
    void FrameReceived();
    void AuthRequired();
    void StatusChanged();
    void QuietReached();
    void DeadlineReached();

    void StartSettling(Phase phase);
    void WaitForQuiet(int intervalMs);
    void SendCommands();
    void SendStatusRequest();
    void Show(const CardState& state);
    void Finish(ExitCode code);

    CommandLine FCommandLine;
    ConnectionSettings FConnection;
    OutputWriter FOutput;
    TextWriter FErrors;
    TVM201 FCard;
    QTimer FDeadline;
    QTimer FQuiet;
    QElapsedTimer FPhaseClock;
    int FAnswerWaitMs;
    int FQuietMs;
    Phase FPhase = Phase::Idle;
    int FCommandsSent = 0;
    int FCommandAnswers = 0;
    bool FSignedIn = false;
    std::optional<CardState> FLastShown;
};

// "1 second", "0.5 seconds": a time-out as messages give it.
QString SecondsText(int milliseconds);
