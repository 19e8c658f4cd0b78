#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The bridge's topics under one prefix P, for a card NAME and a relay N (1 to 8):
//   P/availability                      the bridge: online, or offline by its last will
//   P/NAME/availability                 the card: online while ready
//   P/NAME/connection                   the card's session: its state and why
//   P/NAME/relay/N, .../N/timer         ON or OFF
//   P/NAME/relay/N/name                 the card's name for the relay
//   P/NAME/input, P/NAME/input/name
//   P/NAME/cover/N                      a cover: opening, closing, open, closed or stopped
//   P/NAME/cover/N/position             its position, 0 (closed) to 100 (open)
//   P/NAME/cover/N/tilt                 a venetian blind's slats, 0 (closed) to 100 (open)
//   P/NAME/relay/N/set, .../N/pulse, P/NAME/all/set   commands
//   P/NAME/cover/N/set, P/NAME/cover/N/position/set, P/NAME/cover/N/tilt/set   commands
class TopicScheme {
public:
    explicit TopicScheme(const QString& prefix) : FPrefix(prefix) {}

    const QString& Prefix() const { return FPrefix; }

    QString BridgeAvailability() const;
    QString CardAvailability(const QString& card) const;
    QString Connection(const QString& card) const;
    QString Relay(const QString& card, int relay) const;
    QString RelayTimer(const QString& card, int relay) const;
    QString RelayName(const QString& card, int relay) const;
    QString RelaySet(const QString& card, int relay) const;
    QString RelayPulse(const QString& card, int relay) const;
    QString Input(const QString& card) const;
    QString InputName(const QString& card) const;
    QString AllSet(const QString& card) const;
    QString Cover(const QString& card, int cover) const;
    QString CoverPosition(const QString& card, int cover) const;
    QString CoverSet(const QString& card, int cover) const;
    QString CoverPositionSet(const QString& card, int cover) const;
    QString CoverTilt(const QString& card, int cover) const;
    QString CoverTiltSet(const QString& card, int cover) const;

    // The subscriptions that bring every card's commands.
    QStringList CommandSubscriptions() const;

    enum class CommandKind { RelaySet, RelayPulse, AllSet, CoverSet, CoverPosition, CoverTilt };
    struct CommandTopic {
        QString Card;
        CommandKind Kind = CommandKind::RelaySet;
        // 1 to 8 (the relay, or the cover for CoverSet, CoverPosition and CoverTilt); 0 for
        // AllSet.
        int Relay = 0;
    };
    // What a command topic asks for; nothing for any other topic (another prefix, a relay
    // number outside 1 to 8, a card name that cannot be one).
    std::optional<CommandTopic> ParseCommandTopic(const QString& topic) const;
    // The card and cover of a cover's position topic; nothing for any other topic.
    std::optional<std::pair<QString, int>> ParseCoverPositionTopic(const QString& topic) const;

private:
    QString CardTopic(const QString& card, const QString& rest) const;

    QString FPrefix;
};

// Where Home Assistant says "online" when it (re)starts.
QString DiscoveryStatusTopic(const QString& discoveryPrefix);
