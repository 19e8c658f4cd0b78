/*
 * Splits an address into host and port by its brackets and colons, leaving the port's digits and
 * range to PortNumber; the host is only checked for being empty.
 */
#include "HostAndPort.h"

std::optional<int> PortNumber(const QString& text) {
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range check.
    // Leading zeros pass: '00080' is 80.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (character.unicode() - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

std::optional<HostAndPort> ParseHostAndPort(const QString& text) {
    HostAndPort result;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype closing = text.indexOf(QLatin1Char(']'));
        if (closing < 0)
            return std::nullopt;
        // For '[::1]:1883' closing is 4, so the host is '::1' and the rest ':1883'.
        result.Host = text.mid(1, closing - 1);
        const QString rest = text.mid(closing + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        result.Host = text.left(colon);
        hasPort = true;
        portText = text.mid(colon + 1);
    } else {
        result.Host = text;
    }
    if (result.Host.isEmpty())
        return std::nullopt;
    // Tells 'host:', refused for its empty port, from 'host', which leaves Port unset.
    if (hasPort) {
        result.Port = PortNumber(portText);
        if (!result.Port)
            return std::nullopt;
    }
    return result;
}
