#pragma once

#include "VMConnection.h"

#include <QString>

#include <array>

// One of the five card connections the user keeps: where the card is, whether it is offered in
// the File menu, and the credentials it signs in with. Connection.Hostname is its name.
struct TSavedConnection {
    TVMConnection Connection;
    bool Active = false;
    QString UserName;
    bool SavePassword = false;
    // Kept for the run; stored only when SavePassword is on.
    QString Password;

    bool operator==(const TSavedConnection&) const = default;
};

constexpr int SavedConnectionCount = 5;
using TSavedConnections = std::array<TSavedConnection, SavedConnectionCount>;

// What a connection that was never stored holds: "Connection N" on 127.0.0.1, port 9760, not
// one-relay, not active, no credentials. number is 1 to 5.
TSavedConnection DefaultSavedConnection(int number);
TSavedConnections DefaultSavedConnections();
