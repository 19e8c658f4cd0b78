// vm201ctl: the VM201 card from the command line and from scripts.
#include "CommandLine.h"
#include "CommandRunner.h"
#include "ExceptionHandler.h"
#include "ExitCodes.h"
#include "FrameDecoder.h"
#include "HelpText.h"
#include "OutputReaderWatch.h"
#include "PasswordFile.h"
#include "SignalNotifier.h"
#include "StandardStreams.h"
#include "StoredSettings.h"
#include "TerminalPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

#include <unistd.h>

namespace {

int RunDecode() {
    if (DecodeStream(STDIN_FILENO, stdout))
        return ExitStatus(ExitCode::Success);
    WriteErrorLine(QStringLiteral("vm201ctl: decode: cannot read standard input or write "
                                  "standard output"));
    return ExitStatus(ExitCode::Failure);
}

// Host, port and credentials from the command line, the rest from the window's store.
// Problems here are the caller's to fix, so they count as usage errors; a password that
// does not come in time counts as a time-out.
std::variant<ConnectionSettings, ExitCode> ConnectionFor(const CommandLine& commandLine,
                                                         QDeadlineTimer& deadline) {
    std::optional<QString> password;
    if (commandLine.PasswordFile) {
        const bool typed = PasswordIsTyped(*commandLine.PasswordFile);
        try {
            password = typed ? ReadTypedPassword()
                             : ReadPasswordFile(
                                   *commandLine.PasswordFile, deadline, [](const QString& line) {
                                       WriteErrorLine(QStringLiteral("vm201ctl: ") + line);
                                   });
        } catch (const PasswordFileError& error) {
            const bool late = error.What() == PasswordFileError::Kind::TimedOut;
            WriteErrorLine(QStringLiteral("vm201ctl: ") + QString::fromStdString(error.Message()) +
                           (late ? QStringLiteral(" within ") + SecondsText(commandLine.TimeoutMs)
                                 : QString()));
            return late ? ExitCode::TimedOut : ExitCode::Usage;
        } catch (const std::exception& error) {
            WriteErrorLine(QStringLiteral("vm201ctl: ") + QString::fromStdString(error.what()));
            return ExitCode::Usage;
        }
        // A person typing is not timed: the time-out is for the card.
        if (typed)
            deadline = QDeadlineTimer(commandLine.TimeoutMs);
    }
    try {
        std::optional<StoredSettings> stored;
        if (NeedsStoredSettings(commandLine))
            stored = ReadStoredSettings(SettingsLocation::FromEnvironment());
        return ResolveConnection(commandLine, stored, password);
    } catch (const std::exception& error) {
        WriteErrorLine(QStringLiteral("vm201ctl: stored settings: %1 (give -c, -p and --user "
                                      "to do without them)")
                           .arg(QString::fromStdString(error.what())));
        return ExitCode::Usage;
    }
}

int RunCardCommand(QCoreApplication& application, const CommandLine& commandLine) {
    // --timeout counts from here.
    QDeadlineTimer deadline(commandLine.TimeoutMs);
    const std::variant<ConnectionSettings, ExitCode> connection =
        ConnectionFor(commandLine, deadline);
    if (const auto* failure = std::get_if<ExitCode>(&connection))
        return ExitStatus(*failure);

    CommandRunner runner(commandLine, std::get<ConnectionSettings>(connection),
                         WriteToStandardOutput, WriteErrorLine);
    // The card library reports socket errors as exceptions to the application's display;
    // here each one ends the run as a connection failure.
    const platform::ExceptionDisplay previousDisplay =
        platform::SetExceptionDisplay([&runner](const std::string& message) {
            runner.Fail(ExitCode::ConnectionFailed, QString::fromStdString(message));
        });
    std::unique_ptr<SignalNotifier> interrupt;
    std::unique_ptr<OutputReaderWatch> readerWatch;
    if (commandLine.Action == Command::Watch) {
        interrupt = std::make_unique<SignalNotifier>(std::initializer_list<int>{SIGINT, SIGTERM});
        QObject::connect(interrupt.get(), &SignalNotifier::Received, &runner,
                         [&runner] { platform::Guarded([&runner] { runner.Stop(); }); });
        readerWatch =
            std::make_unique<OutputReaderWatch>([&runner] { runner.OutputFailed(EPIPE); });
    }

    QObject::connect(&runner, &CommandRunner::Finished, &application,
                     [](int exitStatus) { QCoreApplication::exit(exitStatus); });
    QTimer::singleShot(0, &runner, [&runner, deadline] {
        platform::Guarded([&runner, deadline] { runner.Start(deadline); });
    });
    const int exitStatus = application.exec();
    platform::SetExceptionDisplay(previousDisplay);
    return exitStatus;
}

// Help and version: the text, or exit 1 when it cannot be written.
int Print(const QString& text) {
    if (const int errorNumber = WriteToStandardOutput(text)) {
        WriteErrorLine(OutputFailureLine(errorNumber));
        return ExitStatus(ExitCode::Failure);
    }
    return ExitStatus(ExitCode::Success);
}

} // namespace

// Help, the version, usage errors and decode are answered before Qt's application object
// exists: it sets up the locale and an event loop, which only a card command needs.
static int Run(int argc, char** argv) {
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (const auto* help = std::get_if<HelpRequest>(&parsed))
        return Print(help->Topic ? CommandHelp(*help->Topic) : ProgramHelp());
    if (std::holds_alternative<VersionRequest>(parsed))
        return Print(VersionText() + QLatin1Char('\n'));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        WriteErrorLine(UsageErrorLine(*error));
        return ExitStatus(ExitCode::Usage);
    }
    const CommandLine& commandLine = std::get<CommandLine>(parsed);
    if (commandLine.Action == Command::Decode)
        return RunDecode();
    QCoreApplication application(argc, argv);
    return RunCardCommand(application, commandLine);
}

int main(int argc, char** argv) {
    // A reader that has gone is a failed write (EPIPE) like any other, told on standard error
    // and ending with status 1. (Qt Network used to ignore the signal for us; the card's socket
    // sends with MSG_NOSIGNAL and needs nothing.)
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        WriteErrorLine(QStringLiteral("vm201ctl: ") + QString::fromStdString(error.what()));
        return ExitStatus(ExitCode::Failure);
    }
}
