#include "SettingsLocation.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

// $HOME, else the account's home directory from the user database: without HOME (a service, a
// cron job, env -i) the folders must not fall back to "/". Empty when neither is an absolute
// path.
QString HomeDirectory() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    if (const passwd* account = ::getpwuid(::geteuid());
        account != nullptr && account->pw_dir != nullptr) {
        const QString accountHome = QFile::decodeName(account->pw_dir);
        if (QDir::isAbsolutePath(accountHome))
            return QDir::cleanPath(accountHome);
    }
    return {};
}

// The XDG base directory rules: a variable that is unset, empty or relative is ignored. Empty
// when no home is known either.
QString BaseDirectory(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = HomeDirectory();
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + fallbackBelowHome);
}

} // namespace

SettingsLocation SettingsLocation::FromEnvironment() {
    return {BaseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")),
            BaseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"))};
}
