#pragma once

#include <QString>

#include <cstdint>

// One card connection: its display name, the card's host name or address, its TCP port and
// its one-relay option.
struct TVMConnection {
    QString Hostname;
    QString Host;
    uint32_t Port = 0;
    bool OneRelay = false;

    bool operator==(const TVMConnection&) const = default;
};
