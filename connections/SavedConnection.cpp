/*
 * Fills the whole array through one single-connection builder, so the defaults differ only in the
 * number in their name.
 */
#include "SavedConnection.h"

TSavedConnection DefaultSavedConnection(int number) {
    TSavedConnection connection;
    connection.Connection.Hostname = QStringLiteral("Connection ") + QString::number(number);
    connection.Connection.Host = QStringLiteral("127.0.0.1");
    connection.Connection.Port = 9760;
    connection.Connection.OneRelay = false;
    return connection;
}

TSavedConnections DefaultSavedConnections() {
    TSavedConnections connections;
    // Slots count from 0 and names from 1: slot 4 holds "Connection 5".
    for (int index = 0; index < SavedConnectionCount; ++index)
        connections[static_cast<size_t>(index)] = DefaultSavedConnection(index + 1);
    return connections;
}
