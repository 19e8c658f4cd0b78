#include "Topics.h"

#include "BridgeConfig.h"

QString TopicScheme::CardTopic(const QString& card, const QString& rest) const {
    return FPrefix + QLatin1Char('/') + card + QLatin1Char('/') + rest;
}

QString TopicScheme::BridgeAvailability() const {
    return FPrefix + QStringLiteral("/availability");
}

QString TopicScheme::CardAvailability(const QString& card) const {
    return CardTopic(card, QStringLiteral("availability"));
}

QString TopicScheme::Connection(const QString& card) const {
    return CardTopic(card, QStringLiteral("connection"));
}

QString TopicScheme::Relay(const QString& card, int relay) const {
    return CardTopic(card, QStringLiteral("relay/%1").arg(relay));
}

QString TopicScheme::RelayTimer(const QString& card, int relay) const {
    return Relay(card, relay) + QStringLiteral("/timer");
}

QString TopicScheme::RelayName(const QString& card, int relay) const {
    return Relay(card, relay) + QStringLiteral("/name");
}

QString TopicScheme::RelaySet(const QString& card, int relay) const {
    return Relay(card, relay) + QStringLiteral("/set");
}

QString TopicScheme::RelayPulse(const QString& card, int relay) const {
    return Relay(card, relay) + QStringLiteral("/pulse");
}

QString TopicScheme::Input(const QString& card) const {
    return CardTopic(card, QStringLiteral("input"));
}

QString TopicScheme::InputName(const QString& card) const {
    return CardTopic(card, QStringLiteral("input/name"));
}

QString TopicScheme::AllSet(const QString& card) const {
    return CardTopic(card, QStringLiteral("all/set"));
}

QStringList TopicScheme::CommandSubscriptions() const {
    return {FPrefix + QStringLiteral("/+/relay/+/set"),
            FPrefix + QStringLiteral("/+/relay/+/pulse"), FPrefix + QStringLiteral("/+/all/set")};
}

std::optional<TopicScheme::CommandTopic>
TopicScheme::ParseCommandTopic(const QString& topic) const {
    const QString head = FPrefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return std::nullopt;
    const QStringList levels = topic.mid(head.size()).split(QLatin1Char('/'));
    CommandTopic command;
    if (levels.isEmpty() || !IsValidCardName(levels[0]))
        return std::nullopt;
    command.Card = levels[0];
    if (levels.size() == 3 && levels[1] == QLatin1String("all") &&
        levels[2] == QLatin1String("set")) {
        command.Kind = CommandKind::AllSet;
        return command;
    }
    if (levels.size() != 4 || levels[1] != QLatin1String("relay"))
        return std::nullopt;
    // One digit 1 to 8: "01" or "+1" are no relay numbers.
    if (levels[2].size() != 1 || levels[2][0] < QLatin1Char('1') || levels[2][0] > QLatin1Char('8'))
        return std::nullopt;
    command.Relay = levels[2][0].unicode() - '0';
    if (levels[3] == QLatin1String("set"))
        command.Kind = CommandKind::RelaySet;
    else if (levels[3] == QLatin1String("pulse"))
        command.Kind = CommandKind::RelayPulse;
    else
        return std::nullopt;
    return command;
}

QString DiscoveryStatusTopic(const QString& discoveryPrefix) {
    return discoveryPrefix + QStringLiteral("/status");
}
