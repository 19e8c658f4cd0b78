/*
 * Finds the bridge's retained messages that nothing needs any more. The caller subscribes to
 * Subscriptions, passes each message to Look and reads Stale once the retained ones have come;
 * clearing them is left to the caller. Discovery entries are stale when they are the bridge's own
 * and not wanted, card topics when their card is not configured and they prove to be a card's. For
 * configured cards only the last published names are kept.
 */
#include "RetainedCleanup.h"

#include "BridgeConfig.h"
#include "Discovery.h"
#include "RelayNumbers.h"

#include <QStringTokenizer>

#include <algorithm>
#include <array>

namespace {

// What follows P/NAME/ on the retained topics a card has (see TopicScheme).
const QStringList CardTopicPatterns{
    QStringLiteral("availability"),     QStringLiteral("connection"),
    QStringLiteral("relay/+"),          QStringLiteral("relay/+/timer"),
    QStringLiteral("relay/+/name"),     QStringLiteral("input"),
    QStringLiteral("input/name"),       QStringLiteral("cover/+"),
    QStringLiteral("cover/+/position"), QStringLiteral("cover/+/tilt")};

// The size is asked first, as an empty level has no first character to read.
bool IsRelayNumber(QStringView level) {
    return level.size() == 1 && RelayOfDigit(level[0]) != 0;
}

} // namespace

RetainedCleanup::RetainedCleanup(const TopicScheme& topics, const QString& discoveryPrefix,
                                 const QStringList& wantedDiscoveryTopics, const QStringList& cards)
    : FTopics(topics), FDiscoveryPrefix(discoveryPrefix),
      FWantedDiscovery(wantedDiscoveryTopics.cbegin(), wantedDiscoveryTopics.cend()),
      FCards(cards.cbegin(), cards.cend()) {}

QStringList RetainedCleanup::Subscriptions() const {
    QStringList patterns;
    for (const QString& rest : CardTopicPatterns)
        patterns.append(FTopics.Prefix() + QStringLiteral("/+/") + rest);
    patterns.append(FDiscoveryPrefix + QStringLiteral("/+/+/config"));
    return patterns;
}

// Two slashes after the prefix make exactly three levels, as the '/+/+/config' subscription:
// 'sensor/x/config' fits, 'sensor/config' does not.
bool RetainedCleanup::IsDiscoveryTopic(const QString& topic) const {
    const QString head = FDiscoveryPrefix + QLatin1Char('/');
    return topic.startsWith(head) && topic.endsWith(QStringLiteral("/config")) &&
           topic.mid(head.size()).count(QLatin1Char('/')) == 2;
}

// Gives the card's name and what follows it, or two empty texts for a topic that is not a card's.
std::pair<QString, QString> RetainedCleanup::CardTopic(const QString& topic) const {
    // Views, nothing copied until the topic is known to be a card's: a clean-up reads back
    // every retained topic under the prefix, some 30,000 for a bridge with a thousand cards.
    const QString& prefix = FTopics.Prefix();
    // The size check makes the character after the prefix readable, and that character must be a
    // slash: with the prefix 'home', 'home2/x/input' is no match.
    const QStringView whole(topic);
    if (whole.size() <= prefix.size() || !whole.startsWith(prefix) ||
        whole[prefix.size()] != QLatin1Char('/'))
        return {};
    const QStringView tail = whole.mid(prefix.size() + 1);
    const qsizetype slash = tail.indexOf(QLatin1Char('/'));
    // Refuses a topic without a level after the card (-1) and one with an empty card name (0).
    if (slash <= 0)
        return {};
    const QStringView card = tail.left(slash);
    const QStringView rest = tail.mid(slash + 1);
    // Up to three levels after the card's name; more make count 4.
    std::array<QStringView, 3> levels;
    qsizetype count = 0;
    for (const QStringView level : QStringTokenizer(rest, QLatin1Char('/'))) {
        // Stops before a fourth level would be written past the array. 'relay/1/timer/x' ends with
        // count 4, which numbered refuses.
        if (count == 3) {
            count = 4;
            break;
        }
        levels[static_cast<size_t>(count++)] = level;
    }
    // Two levels are the state itself ('relay/3'); a third must be the given leaf
    // ('relay/3/timer').
    const auto numbered = [&](QLatin1String kind, QLatin1String leaf) {
        return count >= 2 && count <= 3 && levels[0] == kind && IsRelayNumber(levels[1]) &&
               (count == 2 || levels[2] == leaf);
    };
    const bool known = rest == QLatin1String("availability") ||
                       rest == QLatin1String("connection") || rest == QLatin1String("input") ||
                       rest == QLatin1String("input/name") ||
                       (numbered(QLatin1String("relay"), QLatin1String("timer")) ||
                        numbered(QLatin1String("relay"), QLatin1String("name"))) ||
                       numbered(QLatin1String("cover"), QLatin1String("position")) ||
                       numbered(QLatin1String("cover"), QLatin1String("tilt"));
    if (!known || !IsValidCardName(card))
        return {};
    return {card.toString(), rest.toString()};
}

bool RetainedCleanup::Covers(const QString& topic) const {
    return IsDiscoveryTopic(topic) || !CardTopic(topic).first.isEmpty();
}

void RetainedCleanup::Look(const QString& topic, const QByteArray& payload, bool retained) {
    // Live messages are what is being published now (the bridge's own among them); an empty one
    // is already cleared.
    if (!retained || payload.isEmpty())
        return;
    // A discovery topic ends here whether stale or not, so it is never taken for a card's even if
    // the prefixes overlap.
    if (IsDiscoveryTopic(topic)) {
        // The payload is read last, after the cheaper checks, and not at all above
        // MaximumEntrySize.
        if (payload.size() <= MaximumEntrySize && !FWantedDiscovery.contains(topic) &&
            IsOwnDiscoveryEntry(FTopics, payload) && !FStaleDiscovery.contains(topic))
            FStaleDiscovery.append(topic);
        return;
    }
    const auto [card, rest] = CardTopic(topic);
    if (card.isEmpty())
        return;
    if (FCards.contains(card)) {
        RememberName(card, rest, payload);
        return;
    }
    QStringList& topics = FCardTopics[card];
    if (!topics.contains(topic))
        topics.append(topic);
    // Availability alone does not prove a card, so its topic is collected but waits for another
    // one of the same card.
    if (rest != QLatin1String("availability"))
        FCardsProven.insert(card);
}

void RetainedCleanup::RememberName(const QString& card, const QString& rest,
                                   const QByteArray& payload) {
    int index = -1;
    // CardTopic has let through only relay digits in range, so rest[6], right after 'relay/', is
    // one: 'relay/3/name' gives index 2. The input's name comes after the relays'.
    if (rest == QLatin1String("input/name"))
        index = RelayCount;
    else if (rest.startsWith(QLatin1String("relay/")) && rest.endsWith(QLatin1String("/name")))
        index = rest[6].unicode() - '1';
    if (index < 0)
        return;
    QStringList& names = FLastNames[card];
    // Filled to RelayCount + 1 entries at once, so the index is valid in whatever order names
    // arrive; those not seen stay empty.
    while (names.size() <= RelayCount)
        names.append(QString());
    names[index] = QString::fromUtf8(payload);
}

// An empty list when no name was seen for the card.
QStringList RetainedCleanup::LastNames(const QString& card) const {
    return FLastNames.value(card);
}

QStringList RetainedCleanup::Stale() const {
    QStringList stale = FStaleDiscovery;
    for (auto entry = FCardTopics.cbegin(); entry != FCardTopics.cend(); ++entry) {
        // Once proven, all topics collected for the card count, its availability too, even if that
        // came first.
        if (FCardsProven.contains(entry.key()))
            stale += entry.value();
    }
    // Sorted, so the result does not depend on the order the messages came in.
    std::sort(stale.begin(), stale.end());
    return stale;
}
