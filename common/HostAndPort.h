#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A port number in plain decimal digits, 1 to 65535.
std::optional<int> PortNumber(QStringView text);

struct HostAndPort {
    // Without brackets: "::1", not "[::1]".
    QString Host;
    // Not given: the caller's default applies.
    std::optional<int> Port;
};

// Where a host and a port are given together: "HOST", "HOST:PORT", "[IPv6]" or
// "[IPv6]:PORT"; a bare IPv6 address (more than one ':') is a host without a port. Nothing for
// an empty host, a bad port or a bracket out of place.
std::optional<HostAndPort> ParseHostAndPort(const QString& text);

// Where a host is given alone (its port has an option or key of its own): "HOST", "[IPv6]"
// or a bare IPv6 address, without the brackets. A port in it ("HOST:PORT", "[IPv6]:PORT") is
// refused rather than taken as part of a name, as are an empty host and a stray bracket.
std::optional<QString> ParseHost(const QString& text);

// "HOST:PORT", an IPv6 address in brackets once: "[::1]:9760". A host that already has its
// brackets (as a stored setting may) keeps them.
QString HostAndPortText(const QString& host, int port);
