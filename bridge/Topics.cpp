/*
 * Builds the topic strings under the prefix and, the other way round, takes received topics apart
 * again. The builders put a card's name and the rest after the prefix, and check neither names nor
 * numbers. The parsers do check: both split the topic with LevelsUnder, then test the card's name,
 * the number and the exact count of levels, and give nothing when one does not fit. A change to a
 * command's shape has to be made in its builder, in CommandSubscriptions and in ParseCommandTopic
 * alike.
 */
#include "Topics.h"

#include "BridgeConfig.h"
#include "RelayNumbers.h"

#include <QStringBuilder>
#include <QStringTokenizer>
#include <QVarLengthArray>

QString TopicScheme::CardTopic(const QString& card, const QString& rest) const {
    // In one allocation: a bridge with a thousand cards makes tens of thousands at its start.
    return FPrefix % QLatin1Char('/') % card % QLatin1Char('/') % rest;
}

// One level shorter than a card's availability, so a pattern such as P/+/availability does not
// bring it.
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
    return CardTopic(card, QStringLiteral("relay/") % QString::number(relay));
}

QString TopicScheme::RelayTimer(const QString& card, int relay) const {
    return CardTopic(card, QStringLiteral("relay/") % QString::number(relay) % u"/timer");
}

QString TopicScheme::RelayName(const QString& card, int relay) const {
    return CardTopic(card, QStringLiteral("relay/") % QString::number(relay) % u"/name");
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

QString TopicScheme::Cover(const QString& card, int cover) const {
    return CardTopic(card, QStringLiteral("cover/%1").arg(cover));
}

QString TopicScheme::CoverPosition(const QString& card, int cover) const {
    return Cover(card, cover) + QStringLiteral("/position");
}

QString TopicScheme::CoverSet(const QString& card, int cover) const {
    return Cover(card, cover) + QStringLiteral("/set");
}

// Built on the state topic: cover 2 gives P/NAME/cover/2/position/set, five levels after the
// prefix, the most that LevelsUnder accepts.
QString TopicScheme::CoverPositionSet(const QString& card, int cover) const {
    return CoverPosition(card, cover) + QStringLiteral("/set");
}

QString TopicScheme::CoverTilt(const QString& card, int cover) const {
    return Cover(card, cover) + QStringLiteral("/tilt");
}

QString TopicScheme::CoverTiltSet(const QString& card, int cover) const {
    return CoverTilt(card, cover) + QStringLiteral("/set");
}

// Each + stands for exactly one level, so state topics such as P/NAME/relay/3 do not match and the
// bridge does not receive its own states through these. A + also lets through any card name and
// number; ParseCommandTopic sorts those out.
QStringList TopicScheme::CommandSubscriptions() const {
    return {FPrefix + QStringLiteral("/+/relay/+/set"),
            FPrefix + QStringLiteral("/+/relay/+/pulse"),
            FPrefix + QStringLiteral("/+/all/set"),
            FPrefix + QStringLiteral("/+/cover/+/set"),
            FPrefix + QStringLiteral("/+/cover/+/position/set"),
            FPrefix + QStringLiteral("/+/cover/+/tilt/set")};
}

namespace {

// One digit: "01" or "+1" are no relay or cover numbers.
int NumberLevel(QStringView level) {
    // The size is tested first because an empty level, as in P/NAME/relay//set, has no character
    // to read. Callers take 0 as no valid number.
    return level.size() == 1 ? RelayOfDigit(level[0]) : 0;
}

// The levels of a topic after "PREFIX/", as views into it; none when the topic is not under the
// prefix or has more levels than any topic read here (at most five after the prefix). Every
// message the bridge receives is looked at this way, so nothing is copied.
using Levels = QVarLengthArray<QStringView, 5>;

// The views point into the topic's own text, so the topic must outlive them.
std::optional<Levels> LevelsUnder(const QString& prefix, const QString& topic) {
    const QStringView view(topic);
    // The slash is tested too, so that prefix "home" does not take "homes/x". The size test keeps
    // that index inside the topic.
    if (view.size() <= prefix.size() || !view.startsWith(prefix) || view[prefix.size()] != u'/')
        return std::nullopt;
    Levels levels;
    // Empty levels are kept, so "P/" gives one empty level and a result has at least one: front()
    // may be called on it.
    for (const QStringView level : view.mid(prefix.size() + 1).tokenize(u'/')) {
        // A sixth level rejects the whole topic. Merely dropping it would let
        // P/NAME/cover/1/position/set/x pass for a command.
        if (levels.size() == 5)
            return std::nullopt;
        levels.append(level);
    }
    return levels;
}

} // namespace

std::optional<std::pair<QString, int>>
TopicScheme::ParseCoverPositionTopic(const QString& topic) const {
    // Looked at for every message: the cheap test first.
    if (!topic.endsWith(QLatin1String("/position")))
        return std::nullopt;
    const auto levels = LevelsUnder(FPrefix, topic);
    // The count comes before the indexed levels, which would otherwise be read past the end on a
    // short topic.
    if (!levels || levels->size() != 4 || !IsValidCardName((*levels)[0]) ||
        (*levels)[1] != u"cover" || NumberLevel((*levels)[2]) == 0 || (*levels)[3] != u"position")
        return std::nullopt;
    // Copied out of the view, so the result does not depend on the topic's lifetime.
    return std::pair{(*levels)[0].toString(), NumberLevel((*levels)[2])};
}

std::optional<TopicScheme::CommandTopic>
TopicScheme::ParseCommandTopic(const QString& topic) const {
    const auto found = LevelsUnder(FPrefix, topic);
    if (!found || !IsValidCardName(found->front()))
        return std::nullopt;
    const Levels& levels = *found;
    CommandTopic command;
    // Relay stays 0 here, as the command is for the whole card.
    if (levels.size() == 3 && levels[1] == u"all" && levels[2] == u"set") {
        command.Kind = CommandKind::AllSet;
    } else if (levels.size() >= 4 && levels[1] == u"cover") {
        // Checked before the kind, so a cover command that is returned has a number other than 0.
        command.Relay = NumberLevel(levels[2]);
        if (command.Relay == 0)
            return std::nullopt;
        // Each kind asks for its exact count: P/NAME/cover/2/position has four levels but does not
        // end in set, so the state topic is no command.
        if (levels.size() == 4 && levels[3] == u"set")
            command.Kind = CommandKind::CoverSet;
        else if (levels.size() == 5 && levels[3] == u"position" && levels[4] == u"set")
            command.Kind = CommandKind::CoverPosition;
        else if (levels.size() == 5 && levels[3] == u"tilt" && levels[4] == u"set")
            command.Kind = CommandKind::CoverTilt;
        else
            return std::nullopt;
    } else {
        // What is left can only be a relay command, four levels long; P/NAME/relay/3/timer gets
        // this far and is turned down by its last level.
        if (levels.size() != 4 || levels[1] != u"relay")
            return std::nullopt;
        command.Relay = NumberLevel(levels[2]);
        if (command.Relay == 0)
            return std::nullopt;
        if (levels[3] == u"set")
            command.Kind = CommandKind::RelaySet;
        else if (levels[3] == u"pulse")
            command.Kind = CommandKind::RelayPulse;
        else
            return std::nullopt;
    }
    command.Card = levels[0].toString();
    return command;
}

// Under the discovery prefix, which TopicScheme does not hold.
QString DiscoveryStatusTopic(const QString& discoveryPrefix) {
    return discoveryPrefix + QStringLiteral("/status");
}
