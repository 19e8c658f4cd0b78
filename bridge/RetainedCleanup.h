#pragma once

#include "Topics.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What this bridge's identity left on the broker that its configuration no longer has: the
// discovery entries of removed cards, of relays now set to none or of another kind (all of them
// when discovery is off), and every retained topic of removed cards. The bridge subscribes to
// Subscriptions() for a bounded time, hands each retained message to Look and clears Stale().
//
// Only what the broker hands back is looked at, and only what is provably this bridge's is
// cleared: a discovery entry that names the bridge's availability topic, and the topics of a
// card that has more than an availability topic under the prefix (another bridge whose prefix
// lies under this one's, P/x, has a P/x/availability of its own but no P/x/connection). A broker
// that hands nothing back for wildcard subscriptions just leaves the ghosts where they were.
class RetainedCleanup {
public:
    RetainedCleanup(const TopicScheme& topics, const QString& discoveryPrefix,
                    const QStringList& wantedDiscoveryTopics, const QStringList& cards);

    QStringList Subscriptions() const;
    // Whether the topic is one these subscriptions bring (retained or not): the bridge's own
    // state topics and discovery entries, never a command.
    bool Covers(const QString& topic) const;
    // One message that came through the subscriptions; only retained ones count.
    void Look(const QString& topic, const QByteArray& payload, bool retained);
    // The topics to clear with an empty retained message, in a stable order.
    QStringList Stale() const;
    // The names the broker still holds for a configured card's relays 1 to 8 and its input
    // (index 8), as the card told them before; empty where none.
    QStringList LastNames(const QString& card) const;

    // Discovery entries longer than this are not read (they are no entries of ours).
    static constexpr int MaximumEntrySize = 16 * 1024;

private:
    // The card's name and the rest after it, for a state topic of the prefix; empty otherwise.
    std::pair<QString, QString> CardTopic(const QString& topic) const;
    bool IsDiscoveryTopic(const QString& topic) const;
    void RememberName(const QString& card, const QString& rest, const QByteArray& payload);

    const TopicScheme& FTopics;
    QString FDiscoveryPrefix;
    QSet<QString> FWantedDiscovery;
    QSet<QString> FCards;
    QStringList FStaleDiscovery;
    // By card no longer configured: its retained topics, and whether one is more than
    // availability.
    QHash<QString, QStringList> FCardTopics;
    QSet<QString> FCardsProven;
    QHash<QString, QStringList> FLastNames;
};
