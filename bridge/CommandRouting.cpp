/*
 * Finds the card a command message is meant for and hands the message over, or logs one line
 * saying why it was dropped. The size is checked first, then the retain flag, then the card's
 * name.
 */
#include "CommandRouting.h"

// The index borrows its pointers from cards: build it again whenever a card is added or removed.
CardsByName IndexByName(const CardLinks& cards) {
    CardsByName index;
    index.reserve(static_cast<qsizetype>(cards.size()));
    for (const auto& card : cards)
        index.insert(card->Name(), card.get());
    return index;
}

void RouteCommand(const TopicScheme::CommandTopic& command, const QString& topic,
                  const QByteArray& payload, bool retained, const CardsByName& cards,
                  const LogLine& log) {
    if (payload.size() > MaximumCommandPayload) {
        log(QStringLiteral("ignored %1: %2 bytes, more than a command's %3")
                .arg(topic)
                .arg(payload.size())
                .arg(MaximumCommandPayload));
        return;
    }
    // A retained command would switch the relay again at every reconnection: it is stale.
    if (retained) {
        log(QStringLiteral("ignored the retained command on %1 (publish commands without "
                           "retain)")
                .arg(topic));
        return;
    }
    // value() gives a null pointer for a name that is not in the index.
    if (CardLink* card = cards.value(command.Card)) {
        card->HandleCommand(topic, command, payload);
        return;
    }
    log(QStringLiteral("ignored %1: there is no card '%2'").arg(topic, command.Card));
}
