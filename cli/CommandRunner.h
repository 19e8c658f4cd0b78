#pragma once

#include "AnswerMatcher.h"
#include "CardSession.h"
#include "CardState.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "StoredSettings.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Runs one card command over the card session, inside the event loop.
//
// The session decides when the card is ready: connected, its sign-in request (if any)
// answered with the credentials given and not refused, and a status frame from the card after
// that. A card that greets with a status is ready the moment it arrives; one that greets with
// nothing is asked with 'R' by the session once it falls silent. Then:
//
//   Connecting     until the session is ready        -> sends the commands and then 'R'
//   AwaitingStatus a status reported after the commands were carried out is the state we
//                  print -> done (watch: Watching)
//   Watching       every status that changes a relay, timer or the input is printed
//
// The card answers every command and every status request with one status frame, in order,
// but also sends statuses of its own in between (its input, another client, a pulse's end),
// and no status says which it is: counting them would print an earlier state whenever one
// came unasked. AnswerMatcher tells them apart by what each request must have done to the
// state before it; a state it cannot confirm within --timeout is never printed (exit 5).
//
// Commands go out once, only while the session is ready, and are never sent again: repeating
// a toggle or a pulse would undo or extend it. --timeout bounds everything up to the first
// printed state, and never ends the run before it has passed. A refused sign-in, or a request
// to sign in that comes only after the commands, ends the run as a failed sign-in.
//
// watch --reconnect keeps the session reconnecting instead: one line when the card goes away,
// one with its state when it is back; only an interrupt or a refused sign-in ends it.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    using TextWriter = std::function<void(const QString& text)>;
    // Returns 0, or the errno of a write that failed.
    using OutputWriter = std::function<int(const QString& text)>;

    // output takes what goes to standard output, errors the one line for standard error.
    CommandRunner(const CommandLine& commandLine, const ConnectionSettings& connection,
                  OutputWriter output, TextWriter errors);

    // Starts connecting; call it from inside the event loop. The deadline is --timeout's,
    // which may have started before (reading the password counts against it).
    void Start(const QDeadlineTimer& deadline);
    // An interrupt: ends the run successfully (watch's way to stop).
    void Stop();
    // Ends the run with the code and writes the message as the one error line. Only the first
    // outcome counts.
    void Fail(ExitCode code, const QString& message);
    // Standard output cannot be written: ends the run with Failure and one error line.
    void OutputFailed(int errorNumber);

signals:
    // Emitted once, with the exit status of the run.
    void Finished(int exitStatus);

private:
    enum class Phase { Idle, Connecting, AwaitingStatus, Watching, Done };

    void SessionStateChanged(TCardSession::State state);
    void SessionStatusChanged();
    void SessionSignInFailed(const QString& message);
    void Ready();
    void CardAway();
    void DeadlineReached();

    void SendCommands();
    void SendCommand(uint8_t mask);
    void SessionFrameSent(const TVM201Packet& packet);
    void StatusArrived();
    // Runs one send; false when the run or the connection ended meanwhile.
    bool SendFrame(const std::function<void()>& send);
    void Show(const CardState& state);
    void Write(const QString& text);
    void Finish(ExitCode code);
    bool KeepsReconnecting() const;

    CommandLine FCommandLine;
    ConnectionSettings FConnection;
    OutputWriter FOutput;
    TextWriter FErrors;
    TCardSession FSession;
    QTimer FDeadline;
    QDeadlineTimer FDeadlineAt;
    Phase FPhase = Phase::Idle;
    int FCommandsSent = 0;
    // From the commands on, when there are any: which status answers them. Every frame the card
    // answers with a status goes into it as it is sent, the session's own status requests too.
    std::optional<AnswerMatcher> FMatcher;
    // A status came after the commands went out, for the time-out's message.
    bool FStatusAfterCommands = false;
    // The session has just become ready; the status that made it so comes next.
    bool FReadyStatusDue = false;
    // This connection's error, for the end of the connection that follows it.
    QString FConnectionError;
    // watch --reconnect: the card's going away was printed, its return is not yet.
    bool FAway = false;
    std::optional<CardState> FLastShown;
};

// "1 second", "0.5 seconds": a time-out as messages give it.
QString SecondsText(int milliseconds);
