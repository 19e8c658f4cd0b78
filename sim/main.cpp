// vm201-sim: a VM201 relay card on the far side of a TCP connection, for trying out and
// testing clients. See README.md beside this file.

#include "CardServer.h"
#include "ConsoleCommands.h"
#include "ConsoleInput.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "SignalNotifier.h"
#include "SimOptions.h"
#include "Version.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

constexpr int ExitCannotListen = 1;
constexpr int ExitUsage = 2;

void PrintToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

SessionSettings SettingsFrom(const SimOptions& options) {
    SessionSettings settings;
    settings.SignIn = options.SignIn;
    settings.Faults = options.Faults;
    settings.Choices = options.Choices;
    if (options.Verbose)
        settings.Log = PrintToStandardError;
    return settings;
}

void ApplyNames(const SimOptions& options, SimulatedCard& card) {
    for (int index = 0; index < RelayCount; ++index) {
        if (const auto& name = options.RelayNames[static_cast<size_t>(index)])
            card.SetRelayName(index, *name);
    }
    if (options.InputName)
        card.SetInputName(*options.InputName);
}

int Run(QCoreApplication& application, const SimOptions& options) {
    CardServer server(SettingsFrom(options));
    ApplyNames(options, server.Card());
    if (!server.Listen(options.ListenAddress, options.Port)) {
        PrintToStandardError(Format("vm201-sim: cannot listen on %s port %u: %s",
                                    options.ListenAddress.toString().toStdString().c_str(),
                                    options.Port, server.ErrorString().toStdString().c_str()));
        return ExitCannotListen;
    }
    SignalNotifier signalNotifier({SIGINT, SIGTERM});
    QObject::connect(&signalNotifier, &SignalNotifier::Received, &server,
                     [&server, &options](int signalNumber) {
                         platform::Guarded([&server, &options, signalNumber] {
                             if (options.Verbose)
                                 PrintToStandardError(Format("signal %d, closing", signalNumber));
                             server.Shutdown();
                         });
                     });
    QObject::connect(&server, &CardServer::ShutdownComplete, &application,
                     [] { QCoreApplication::exit(0); });

    // The port alone on the first line, at once, so that a caller that asked for port 0 can
    // read where to connect. Only now: a caller may stop us as soon as it has read it, and
    // the signals must already close the clients in order.
    std::printf("%u\n", server.Port());
    std::fflush(stdout);

    // Reading the terminal while in the background would stop the process; ignored, the read
    // fails instead and the console input ends quietly.
    std::signal(SIGTTIN, SIG_IGN);
    ConsoleInput console;
    QObject::connect(&console, &ConsoleInput::LineReceived, &server,
                     [&server](const QString& line) {
                         platform::Guarded([&server, &line] {
                             if (const auto command = ParseConsoleCommand(line))
                                 server.SetInput(command->InputOn);
                         });
                     });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vm201-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELVANE_VERSION));
    platform::SetExceptionDisplay(
        [](const std::string& message) { PrintToStandardError("vm201-sim: " + message); });

    ParsedSimOptions parsed;
    try {
        parsed = ParseSimOptions(QCoreApplication::arguments(), [](const QString& line) {
            PrintToStandardError("vm201-sim: " + line.toStdString());
        });
    } catch (const PasswordFileError& error) {
        const bool late = error.What() == PasswordFileError::Kind::TimedOut;
        PrintToStandardError(
            "vm201-sim: " + error.Message() +
            (late ? Format(" within %lld seconds", static_cast<long long>(PasswordWait.count()))
                  : std::string()));
        return ExitUsage;
    } catch (const Exception& error) {
        PrintToStandardError("vm201-sim: " + error.Message());
        PrintToStandardError("Try 'vm201-sim --help'.");
        return ExitUsage;
    }
    switch (parsed.Action) {
    case SimAction::ShowHelp:
        std::printf("%s", SimHelpText().toLocal8Bit().constData());
        return 0;
    case SimAction::ShowVersion:
        std::printf("vm201-sim %s\n", RELVANE_VERSION);
        return 0;
    case SimAction::Run:
        break;
    }
    try {
        return Run(application, parsed.Options);
    } catch (const std::exception& error) {
        PrintToStandardError(std::string("vm201-sim: ") + error.what());
        return ExitCannotListen;
    }
}
