// vm201-mqtt: VM201 relay cards on an MQTT broker, found by Home Assistant by themselves.
#include "Bridge.h"
#include "BridgeLog.h"
#include "CommandLine.h"
#include "EventDispatcher.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "MosquittoClient.h"
#include "PasswordFile.h"
#include "ServiceNotifier.h"
#include "SignalNotifier.h"
#include "Version.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void WriteStandardOutput(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void LogError(const QString& message) {
    WriteLogLine(QStringLiteral("vm201-mqtt: ") + message);
}

QString ReadPassword(const QString& fileName) {
    try {
        return ReadPasswordFile(fileName, QDeadlineTimer(PasswordWait), LogError);
    } catch (const PasswordFileError& error) {
        if (error.What() != PasswordFileError::Kind::TimedOut)
            throw;
        throw Exception(
            error.Message() +
            QStringLiteral(" within %1 seconds").arg(PasswordWait.count()).toStdString());
    }
}

// At a reload the cards and the broker link are running on this thread: a password file is
// read only if it is a regular file, which never makes the read wait.
QString ReadPasswordNow(const QString& fileName) {
    try {
        return ReadRegularPasswordFile(fileName, LogError);
    } catch (const PasswordFileError& error) {
        if (error.What() != PasswordFileError::Kind::NotRegular)
            throw;
        throw Exception(error.Message() +
                        " (while running, only a regular file is read: anything else could hold "
                        "up the cards; restart the service to read it)");
    }
}

using PasswordReader = QString (*)(const QString& fileName);

BridgePasswords ReadPasswords(const BridgeConfig& config, PasswordReader read) {
    BridgePasswords passwords;
    if (!config.Broker.PasswordFile.isEmpty())
        passwords.Broker = read(config.Broker.PasswordFile);
    for (const CardConfig& card : config.Cards) {
        if (!card.PasswordFile.isEmpty())
            passwords.Cards.insert(card.Name, read(card.PasswordFile));
    }
    return passwords;
}

// The same command line again, so the file it names is read anew; a mistake in it is one line
// in the log and the running configuration stays.
void Reload(Bridge& bridge) {
    WriteLogLine(QStringLiteral("SIGHUP: reading the configuration again"));
    NotifyReloading();
    try {
        const ParsedBridgeCommandLine reparsed =
            ParseBridgeCommandLine(QCoreApplication::arguments());
        if (const auto* fresh = std::get_if<BridgeConfig>(&reparsed))
            bridge.Reload(*fresh, ReadPasswords(*fresh, ReadPasswordNow));
    } catch (const Exception& error) {
        LogError(QStringLiteral("reload: %1; the running configuration stays")
                     .arg(QString::fromStdString(error.Message())));
    }
    NotifyReady();
}

// --check: what a start would read, read the same way (the CA file through the same library
// call), and nothing connected. Password files are read as a reload reads them, regular files
// only: a password taken from a FIFO would be lost to the service it was written for. The service's
// reload runs it first, so that a mistake fails "systemctl reload" with its line instead of only
// reaching the log.
int Check(const BridgeConfig& config) {
    try {
        ReadPasswords(config, ReadPasswordNow);
        if (!config.Broker.CaFile.isEmpty())
            MosquittoClient(QStringLiteral("vm201-mqtt-check")).SetTls(config.Broker.CaFile);
    } catch (const Exception& error) {
        LogError(QString::fromStdString(error.Message()));
        return ExitUsage;
    }
    WriteStandardOutput(QStringLiteral("vm201-mqtt: the configuration has no mistake: %1 card(s)\n")
                            .arg(config.Cards.size()));
    return 0;
}

int Run(const BridgeConfig& config) {
    BridgePasswords passwords;
    try {
        passwords = ReadPasswords(config, ReadPassword);
    } catch (const Exception& error) {
        LogError(QString::fromStdString(error.Message()));
        return ExitUsage;
    }
    std::unique_ptr<Bridge> bridge;
    try {
        bridge = std::make_unique<Bridge>(config, passwords, WriteLogLine);
    } catch (const Exception& error) {
        LogError(QString::fromStdString(error.Message()));
        return ExitUsage;
    }
    SignalNotifier signal({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&signal, &SignalNotifier::Received, bridge.get(), [&bridge](int number) {
        platform::Guarded([&bridge, number] {
            if (number == SIGHUP)
                Reload(*bridge);
            else {
                WriteLogLine(QStringLiteral("signal %1").arg(number));
                NotifyStopping();
                bridge->Shutdown();
            }
        });
    });
    QObject::connect(bridge.get(), &Bridge::Finished, qApp,
                     [](int exitStatus) { QCoreApplication::exit(exitStatus); });

    WriteLogLine(QStringLiteral("vm201-mqtt %1: %2 card(s), topics under %3/, discovery %4")
                     .arg(QStringLiteral(RELVANE_VERSION))
                     .arg(config.Cards.size())
                     .arg(config.Prefix,
                          config.Discovery ? QStringLiteral("under %1/").arg(config.DiscoveryPrefix)
                                           : QStringLiteral("off")));
    bridge->Start();
    NotifyReady();
    const int status = QCoreApplication::exec();
    bridge.reset();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A socket per card: the event loop must not look at every one of them on each pass, as
    // Qt's own dispatchers do (docs/performance.md). The bridge uses nothing that needs
    // GLib's loop.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vm201-mqtt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELVANE_VERSION));
    // Whatever the card library reports as an exception becomes a line of the log.
    platform::SetExceptionDisplay(
        [](const std::string& message) { LogError(QString::fromStdString(message)); });

    ParsedBridgeCommandLine parsed;
    try {
        parsed = ParseBridgeCommandLine(QCoreApplication::arguments());
    } catch (const Exception& error) {
        LogError(QString::fromStdString(error.Message()));
        return ExitUsage;
    }
    if (std::holds_alternative<BridgeHelpRequest>(parsed)) {
        WriteStandardOutput(BridgeHelpText());
        return 0;
    }
    if (std::holds_alternative<BridgeVersionRequest>(parsed)) {
        WriteStandardOutput(QStringLiteral("vm201-mqtt " RELVANE_VERSION "\n"));
        return 0;
    }
    try {
        if (const auto* check = std::get_if<BridgeCheckRequest>(&parsed))
            return Check(check->Config);
        return Run(std::get<BridgeConfig>(parsed));
    } catch (const std::exception& error) {
        LogError(QString::fromStdString(error.what()));
        return ExitFailure;
    }
}
