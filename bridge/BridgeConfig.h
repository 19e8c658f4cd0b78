#pragma once

#include <QString>

#include <vector>

// What the bridge runs with, once the configuration file and the command line are merged.
// Passwords are not in here: only the files they are read from.

constexpr int DefaultBrokerPort = 1883;
constexpr int DefaultBrokerTlsPort = 8883;
constexpr int DefaultCardPort = 9760;

struct CardConfig {
    QString Name;
    QString Host;
    int Port = DefaultCardPort;
    // Empty: the card is not signed in to (a card that asks anyway is reported and left).
    QString User;
    QString PasswordFile;
};

struct BrokerConfig {
    QString Host = QStringLiteral("localhost");
    // 0 until decided: the default depends on whether TLS is on.
    int Port = 0;
    QString User;
    QString PasswordFile;
    // Set: TLS, with the broker's certificate checked against this CA file.
    QString CaFile;
};

struct BridgeConfig {
    BrokerConfig Broker;
    QString Prefix = QStringLiteral("relvane");
    QString DiscoveryPrefix = QStringLiteral("homeassistant");
    bool Discovery = true;
    // In the order they were first given.
    std::vector<CardConfig> Cards;
    bool Verbose = false;
};

// A card name: 1 to 32 of a-z, 0-9, '_' and '-', so it is safe in topics, in Home
// Assistant's ids and in the log.
bool IsValidCardName(const QString& name);
// A topic prefix: not empty, no wildcard ('+', '#'), no NUL, no '/' at either end.
bool IsValidTopicPrefix(const QString& prefix);
