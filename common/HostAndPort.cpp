/*
 * Splits address text into host and port, and joins them again. ParseHostAndPort does the
 * splitting and leaves the port's range to PortNumber; ParseHost runs the same split, then refuses
 * a result that carries a port. HostAndPortText goes the other way and checks neither part.
 */
#include "HostAndPort.h"

#include "PlainNumber.h"

std::optional<int> PortNumber(QStringView text) {
    return PlainDecimalInRange(text, 1, 65535);
}

std::optional<HostAndPort> ParseHostAndPort(const QString& text) {
    HostAndPort result;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype closing = text.indexOf(QLatin1Char(']'));
        if (closing < 0)
            return std::nullopt;
        result.Host = text.mid(1, closing - 1);
        const QString rest = text.mid(closing + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            // Set even when nothing follows the colon: "[::1]:" then fails in PortNumber instead
            // of passing as a host without a port.
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon gets here; "::1" has two and is taken whole as the host below.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        result.Host = text.left(colon);
        hasPort = true;
        portText = text.mid(colon + 1);
    } else {
        result.Host = text;
    }
    // Also catches what the split lets through: "[]" gives an empty host, "[[::1]" gives "[::1".
    if (result.Host.isEmpty() || result.Host.contains(QLatin1Char('[')) ||
        result.Host.contains(QLatin1Char(']')))
        return std::nullopt;
    if (hasPort) {
        result.Port = PortNumber(portText);
        if (!result.Port)
            return std::nullopt;
    }
    return result;
}

std::optional<QString> ParseHost(const QString& text) {
    const std::optional<HostAndPort> parsed = ParseHostAndPort(text);
    if (!parsed || parsed->Port)
        return std::nullopt;
    return parsed->Host;
}

QString HostAndPortText(const QString& host, int port) {
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    const QString shownHost = host.contains(QLatin1Char(':')) && !bracketed
                                  ? QLatin1Char('[') + host + QLatin1Char(']')
                                  : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}
