// vm201ctl: the VM201 card from the command line and from scripts.
#include "CommandLine.h"
#include "CommandRunner.h"
#include "ExceptionHandler.h"
#include "ExitCodes.h"
#include "FrameDecoder.h"
#include "HelpText.h"
#include "PasswordFile.h"
#include "SignalQuit.h"
#include "StandardStreams.h"
#include "StoredSettings.h"

#include <QCoreApplication>
#include <QTimer>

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
// Problems here are the caller's to fix, so they count as usage errors.
std::optional<ConnectionSettings> ConnectionFor(const CommandLine& commandLine) {
    std::optional<QString> password;
    if (commandLine.PasswordFile) {
        try {
            password = ReadPasswordFile(*commandLine.PasswordFile);
        } catch (const std::exception& error) {
            WriteErrorLine(QStringLiteral("vm201ctl: ") + QString::fromStdString(error.what()));
            return std::nullopt;
        }
    }
    std::optional<StoredSettings> stored;
    if (NeedsStoredSettings(commandLine)) {
        try {
            stored = ReadStoredSettings(SettingsLocation::FromEnvironment());
        } catch (const std::exception& error) {
            WriteErrorLine(QStringLiteral("vm201ctl: stored settings: %1 (give -c, -p and --user "
                                          "to do without them)")
                               .arg(QString::fromStdString(error.what())));
            return std::nullopt;
        }
    }
    return ResolveConnection(commandLine, stored, password);
}

int RunCardCommand(QCoreApplication& application, const CommandLine& commandLine) {
    const std::optional<ConnectionSettings> connection = ConnectionFor(commandLine);
    if (!connection)
        return ExitStatus(ExitCode::Usage);

    CommandRunner runner(commandLine, *connection, WriteToStandardOutput, WriteErrorLine);
    // The card library reports socket errors as exceptions to the application's display;
    // here each one ends the run as a connection failure.
    const platform::ExceptionDisplay previousDisplay =
        platform::SetExceptionDisplay([&runner](const std::string& message) {
            runner.Fail(ExitCode::ConnectionFailed, QString::fromStdString(message));
        });
    std::unique_ptr<SignalQuit> interrupt;
    if (commandLine.Action == Command::Watch)
        interrupt = std::make_unique<SignalQuit>([&runner] { runner.Stop(); });

    QObject::connect(&runner, &CommandRunner::Finished, &application,
                     [](int exitStatus) { QCoreApplication::exit(exitStatus); });
    QTimer::singleShot(0, &runner, [&runner] { platform::Guarded([&runner] { runner.Start(); }); });
    const int exitStatus = application.exec();
    platform::SetExceptionDisplay(previousDisplay);
    return exitStatus;
}

} // namespace

static int Run(QCoreApplication& application) {
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        WriteToStandardOutput(help->Topic ? CommandHelp(*help->Topic) : ProgramHelp());
        return ExitStatus(ExitCode::Success);
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        WriteToStandardOutput(VersionText() + QLatin1Char('\n'));
        return ExitStatus(ExitCode::Success);
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        WriteErrorLine(UsageErrorLine(*error));
        return ExitStatus(ExitCode::Usage);
    }
    const CommandLine& commandLine = std::get<CommandLine>(parsed);
    if (commandLine.Action == Command::Decode)
        return RunDecode();
    return RunCardCommand(application, commandLine);
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        return Run(application);
    } catch (const std::exception& error) {
        WriteErrorLine(QStringLiteral("vm201ctl: ") + QString::fromStdString(error.what()));
        return ExitStatus(ExitCode::Failure);
    }
}
