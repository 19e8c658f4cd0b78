#pragma once

#include <QString>

#include <optional>

// A port number in plain decimal digits, 1 to 65535.
std::optional<int> PortNumber(const QString& text);

struct HostAndPort {
    QString Host;
    // Not given: the caller's default applies.
    std::optional<int> Port;
};

// "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT"; a bare IPv6 address (more than one ':')
// is a host without a port. Nothing for an empty host or a bad port.
std::optional<HostAndPort> ParseHostAndPort(const QString& text);
