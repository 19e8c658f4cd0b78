#pragma once

#include "BridgeConfig.h"
#include "Topics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Home Assistant's MQTT discovery entries for one card, grouped under one device per card: an
// entity per relay of the kind configured for it, a binary sensor for the input, each
// available only while both the bridge and the card are ("availability_mode": "all"), and a
// diagnostic sensor with the card's connection, available while the bridge is (it says why the
// card is not).
//
// The ids carry the bridge's identity, so that two bridges with different topic prefixes on
// one broker never share an entry, an entity or a device.
struct DiscoveryEntry {
    QString Topic;
    QByteArray Payload; // compact JSON
};

// "relvane" for the default prefix, so that an upgrade keeps every existing id; for any other
// prefix "relvane_" followed by the prefix in id characters and a hash of the prefix itself
// (two prefixes that read alike still differ).
QString DiscoveryIdentity(const QString& prefix);

// The entries of one card under discoveryPrefix. names are the card's names for relays 1 to 8
// and the input (index 8); an empty one means not known yet, and a default stands in.
struct CardDiscovery {
    const TopicScheme& Scheme;
    QString DiscoveryPrefix;
    const CardConfig& Card;

    // Nothing for a relay that is not exposed or drives a cover.
    std::optional<DiscoveryEntry> Relay(int relay, const QString& cardName) const;
    // Home Assistant's cover: open, close and stop, and for two relays its position.
    DiscoveryEntry Cover(const CoverConfig& cover) const;
    DiscoveryEntry Input(const QString& cardName) const;
    DiscoveryEntry Connection() const;
    // Every topic the card's entries are published on.
    QStringList Topics() const;
};

// Whether a discovery entry found on the broker is one of this bridge's (it names the bridge's
// availability topic): only those are ever cleared.
bool IsOwnDiscoveryEntry(const TopicScheme& topics, const QByteArray& payload);
