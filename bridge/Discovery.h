#pragma once

#include "Topics.h"

#include <QByteArray>
#include <QString>

// Home Assistant's MQTT discovery entries for one card: a switch per relay and a binary
// sensor for the input, each available only while both the bridge and the card are
// ("availability_mode": "all"), grouped under one device per card.
struct DiscoveryEntry {
    QString Topic;
    QByteArray Payload; // compact JSON
};

// relay is 1 to 8; name is the card's name for it.
DiscoveryEntry RelayDiscovery(const TopicScheme& topics, const QString& discoveryPrefix,
                              const QString& card, int relay, const QString& name);
DiscoveryEntry InputDiscovery(const TopicScheme& topics, const QString& discoveryPrefix,
                              const QString& card, const QString& name);
