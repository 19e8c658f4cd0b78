#include "SettingsLocation.h"

#include <QDir>

namespace {

// The XDG base directory rules: a variable that is unset, empty or relative is ignored.
QString BaseDirectory(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

} // namespace

SettingsLocation SettingsLocation::FromEnvironment() {
    return {BaseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")),
            BaseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"))};
}
