/*
 * Builds the messages by which Home Assistant's MQTT discovery learns of a card's relays, covers,
 * input and connection. Each entry starts with EntryBuilder::Common, which sets what they share,
 * then gets the topics and payloads of its kind and ends as compact JSON beside its discovery
 * topic. Ids begin with an identity derived from the bridge's prefix, which keeps the entries of
 * several bridges on one broker apart. Topics yields the same discovery topics without the
 * payloads, and IsOwnDiscoveryEntry recognises an entry by the bridge availability topic that
 * Common put into it.
 */
#include "Discovery.h"

#include "RelayNumbers.h"
#include "Version.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString DefaultPrefix = QStringLiteral("relvane");
// The readable part of a non-default identity; the hash behind it keeps it unique.
constexpr int ReadablePrefixLength = 24;

QString Key(const char* text) {
    return QString::fromLatin1(text);
}

// The bridge's topic is in every list, which IsOwnDiscoveryEntry relies on; the card's own is
// added on request.
QJsonArray Availability(const TopicScheme& topics, const QString& card, bool withCard) {
    QJsonArray availability{QJsonObject{{Key("topic"), topics.BridgeAvailability()}}};
    if (withCard)
        availability.append(QJsonObject{{Key("topic"), topics.CardAvailability(card)}});
    return availability;
}

QByteArray Compact(const QJsonObject& entry) {
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

} // namespace

// The default prefix stands for itself. Another one, such as "Home/1", becomes "relvane_home_1_"
// and eight hex digits. Changing this rule changes every id and discovery topic built from it, and
// Home Assistant would then see new devices.
QString DiscoveryIdentity(const QString& prefix) {
    if (prefix == DefaultPrefix)
        return DefaultPrefix;
    QString readable;
    // Only ASCII letters and digits stay; anything else, accented letters included, becomes '_'.
    // "a/b" and "a_b" thus read the same here.
    for (QChar character : prefix.toLower()) {
        const char16_t code = character.unicode();
        const bool plain = (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
        readable += plain ? character : QLatin1Char('_');
    }
    // Hashed from the prefix as given, before lower-casing and replacing, so "Home" and "home" get
    // different identities although their readable parts match.
    const QByteArray hash =
        QCryptographicHash::hash(prefix.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return DefaultPrefix + QLatin1Char('_') + readable.left(ReadablePrefixLength) +
           QLatin1Char('_') + QString::fromLatin1(hash);
}

namespace {

// Holds only a reference to the CardDiscovery, so a builder must not outlive it; the methods below
// each make one as a local.
struct EntryBuilder {
    const CardDiscovery& Card;

    // Every entry of a card names this as its device identifier, and Home Assistant groups them
    // into one device by it. It uses the configured name, not the display name, so a new display
    // name keeps the device.
    QString DeviceId() const {
        return DiscoveryIdentity(Card.Scheme.Prefix()) + QLatin1Char('_') + Card.Card.Name;
    }

    // Home Assistant expects discovery topics in this form: prefix, component, object id,
    // "config".
    QString TopicFor(const QString& component, const QString& uniqueId) const {
        return QStringLiteral("%1/%2/%3/config").arg(Card.DiscoveryPrefix, component, uniqueId);
    }

    QJsonObject Common(const QString& uniqueId, const QString& name, bool withCard) const {
        const CardConfig& card = Card.Card;
        QJsonObject device;
        device[Key("identifiers")] = QJsonArray{DeviceId()};
        device[Key("name")] = card.DisplayName.isEmpty() ? card.Name : card.DisplayName;
        device[Key("model")] = QStringLiteral("VM201");
        device[Key("sw_version")] = QStringLiteral("Relvane " RELVANE_VERSION);
        if (!card.Area.isEmpty())
            device[Key("suggested_area")] = card.Area;

        QJsonObject entry;
        entry[Key("name")] = name;
        entry[Key("unique_id")] = uniqueId;
        entry[Key("availability")] = Availability(Card.Scheme, card.Name, withCard);
        // With "all", an entity is available only while each listed topic says so. Home
        // Assistant's default, "latest", would let the bridge's message hide that the card is
        // away.
        entry[Key("availability_mode")] = QStringLiteral("all");
        entry[Key("device")] = device;
        entry[Key("origin")] = QJsonObject{{Key("name"), QStringLiteral("Relvane vm201-mqtt")},
                                           {Key("sw_version"), QStringLiteral(RELVANE_VERSION)},
                                           {Key("support_url"), QStringLiteral(RELVANE_HOMEPAGE)}};
        return entry;
    }
};

// The payloads that make each kind work on the relay's own state and command topics: the
// card's ON is the lock's locked, the valve's open, the siren's sounding.
void AddKindFields(QJsonObject& entry, const RelayExposure& relay, const TopicScheme& topics,
                   const QString& card, int number) {
    const QString on = QStringLiteral("ON");
    const QString off = QStringLiteral("OFF");
    // A button has no state, so it returns before the state topic is set. A press sends the
    // configured pulse length to the relay's pulse topic.
    if (relay.What == RelayExposure::Kind::Button) {
        entry[Key("command_topic")] = topics.RelayPulse(card, number);
        entry[Key("payload_press")] = relay.PulseLength;
        return;
    }
    entry[Key("state_topic")] = topics.Relay(card, number);
    entry[Key("command_topic")] = topics.RelaySet(card, number);
    switch (relay.What) {
    case RelayExposure::Kind::Lock:
        // Home Assistant's lock would by default send LOCK and UNLOCK and expect LOCKED and
        // UNLOCKED, none of which are the relay's words.
        entry[Key("payload_lock")] = on;
        entry[Key("payload_unlock")] = off;
        entry[Key("state_locked")] = on;
        entry[Key("state_unlocked")] = off;
        break;
    case RelayExposure::Kind::Valve:
        entry[Key("payload_open")] = on;
        entry[Key("payload_close")] = off;
        entry[Key("state_open")] = on;
        entry[Key("state_closed")] = off;
        // The valve can only be open or closed; Home Assistant accepts the open and close payloads
        // only for a valve without a position.
        entry[Key("reports_position")] = false;
        break;
    case RelayExposure::Kind::Siren:
        entry[Key("payload_on")] = on;
        entry[Key("payload_off")] = off;
        entry[Key("state_on")] = on;
        entry[Key("state_off")] = off;
        // Without a template the siren sends JSON; the relay knows no tone, volume or length.
        entry[Key("command_template")] = QStringLiteral("{{ value }}");
        entry[Key("support_duration")] = false;
        entry[Key("support_volume_set")] = false;
        break;
    // For these kinds Home Assistant compares the state with the same two payloads, so no separate
    // state fields are needed. Button has already returned above, and CardDiscovery::Relay drops
    // None before it calls this.
    case RelayExposure::Kind::Switch:
    case RelayExposure::Kind::Light:
    case RelayExposure::Kind::Fan:
    case RelayExposure::Kind::Button:
    case RelayExposure::Kind::None:
        entry[Key("payload_on")] = on;
        entry[Key("payload_off")] = off;
        break;
    }
}

} // namespace

std::optional<DiscoveryEntry> CardDiscovery::Relay(int relay, const QString& cardName) const {
    // Relays count from 1 and the array from 0, so relay has to be at least 1.
    const RelayExposure& exposure = Card.Relays[static_cast<size_t>(relay - 1)];
    // A relay that drives a cover gets no entry of its own: a separate switch would move the motor
    // behind the cover's back.
    if (exposure.What == RelayExposure::Kind::None || (Card.CoverRelays() & RelayBit(relay)))
        return std::nullopt;
    const EntryBuilder builder{*this};
    // The id carries the relay's number, not its name, so a renamed relay stays the same entity in
    // Home Assistant.
    const QString uniqueId = builder.DeviceId() + QLatin1Char('_') + QString::number(relay);
    // The configured name comes first, then the name passed in, then one made from the number,
    // such as "Relay 3".
    const QString name = !exposure.Name.isEmpty() ? exposure.Name
                         : !cardName.isEmpty()    ? cardName
                                                  : QStringLiteral("Relay %1").arg(relay);
    QJsonObject entry = builder.Common(uniqueId, name, true);
    AddKindFields(entry, exposure, Scheme, Card.Name, relay);
    return DiscoveryEntry{builder.TopicFor(RelayComponent(exposure.What), uniqueId),
                          Compact(entry)};
}

DiscoveryEntry CardDiscovery::Cover(const CoverConfig& cover) const {
    const EntryBuilder builder{*this};
    const QString uniqueId = builder.DeviceId() + QStringLiteral("_cover%1").arg(cover.Number);
    QJsonObject entry =
        builder.Common(uniqueId, QStringLiteral("Cover %1").arg(cover.Number), true);
    // These payloads are the words ParseCoverAction understands; a change here needs the same
    // change there.
    entry[Key("command_topic")] = Scheme.CoverSet(Card.Name, cover.Number);
    entry[Key("payload_open")] = QStringLiteral("OPEN");
    entry[Key("payload_close")] = QStringLiteral("CLOSE");
    entry[Key("payload_stop")] = QStringLiteral("STOP");
    if (!cover.DeviceClass.isEmpty())
        entry[Key("device_class")] = cover.DeviceClass;
    if (cover.IsPulse() && cover.Closed == CoverConfig::ClosedInput::Unknown) {
        // Nothing tells where it is: Home Assistant shows what it last asked for.
        entry[Key("optimistic")] = true;
    } else {
        entry[Key("state_topic")] = Scheme.Cover(Card.Name, cover.Number);
        entry[Key("state_open")] = QStringLiteral("open");
        entry[Key("state_closed")] = QStringLiteral("closed");
        entry[Key("optimistic")] = false;
    }
    // A pulse cover can report movement only when its travel is configured and its closed input is
    // known. The second condition also ensures that the state topic was set above.
    if (cover.IsPulse() && cover.Travel && cover.Closed != CoverConfig::ClosedInput::Unknown) {
        entry[Key("state_opening")] = QStringLiteral("opening");
        entry[Key("state_closing")] = QStringLiteral("closing");
    }
    // A cover not driven by pulses also has a position. The 0 and 100 are the scale of
    // ParseCoverPosition and PositionText, and "stopped" is the word RestingState uses between the
    // ends.
    if (!cover.IsPulse()) {
        entry[Key("state_opening")] = QStringLiteral("opening");
        entry[Key("state_closing")] = QStringLiteral("closing");
        entry[Key("state_stopped")] = QStringLiteral("stopped");
        entry[Key("position_topic")] = Scheme.CoverPosition(Card.Name, cover.Number);
        entry[Key("set_position_topic")] = Scheme.CoverPositionSet(Card.Name, cover.Number);
        entry[Key("position_open")] = 100;
        entry[Key("position_closed")] = 0;
    }
    // Tilt has its own pair of topics, on the same scale from 0 for slats closed to 100 for open.
    if (cover.TiltMs > 0) {
        entry[Key("tilt_command_topic")] = Scheme.CoverTiltSet(Card.Name, cover.Number);
        entry[Key("tilt_status_topic")] = Scheme.CoverTilt(Card.Name, cover.Number);
        entry[Key("tilt_min")] = 0;
        entry[Key("tilt_max")] = 100;
        entry[Key("tilt_closed_value")] = 0;
        entry[Key("tilt_opened_value")] = 100;
    }
    return {builder.TopicFor(QStringLiteral("cover"), uniqueId), Compact(entry)};
}

DiscoveryEntry CardDiscovery::Input(const QString& cardName) const {
    const EntryBuilder builder{*this};
    const QString uniqueId = builder.DeviceId() + QStringLiteral("_input");
    QJsonObject entry =
        builder.Common(uniqueId, cardName.isEmpty() ? QStringLiteral("Input") : cardName, true);
    entry[Key("state_topic")] = Scheme.Input(Card.Name);
    // Home Assistant takes a state as on when it is payload_on: swapped, it shows the input off
    // while the card reports it on, and the state topic keeps the card's word.
    entry[Key("payload_on")] = Card.InputInverted ? QStringLiteral("OFF") : QStringLiteral("ON");
    // Both payloads have to swap together. With InputInverted, a card's "ON" matches payload_off
    // and is shown as off; if only one were swapped, both would be the same word.
    entry[Key("payload_off")] = Card.InputInverted ? QStringLiteral("ON") : QStringLiteral("OFF");
    if (!Card.InputClass.isEmpty())
        entry[Key("device_class")] = Card.InputClass;
    return {builder.TopicFor(QStringLiteral("binary_sensor"), uniqueId), Compact(entry)};
}

DiscoveryEntry CardDiscovery::Connection() const {
    const EntryBuilder builder{*this};
    const QString uniqueId = builder.DeviceId() + QStringLiteral("_connection");
    // The card's availability is left out here: with it, this sensor would turn unavailable just
    // when the card is away and its state matters.
    QJsonObject entry = builder.Common(uniqueId, QStringLiteral("Connection"), false);
    entry[Key("state_topic")] = Scheme.Connection(Card.Name);
    entry[Key("entity_category")] = QStringLiteral("diagnostic");
    entry[Key("icon")] = QStringLiteral("mdi:lan-connect");
    return {builder.TopicFor(QStringLiteral("sensor"), uniqueId), Compact(entry)};
}

// Builds the full entries and keeps only their topics, so the list follows the same rules as the
// entries themselves, including which relays have none. The empty names do no harm, because topics
// are made from ids and not from names.
QStringList CardDiscovery::Topics() const {
    QStringList topics;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if (const auto entry = Relay(relay, QString()))
            topics.append(entry->Topic);
    }
    for (const CoverConfig& cover : Card.Covers)
        topics.append(Cover(cover).Topic);
    topics.append(Input(QString()).Topic);
    topics.append(Connection().Topic);
    return topics;
}

// Lets a bridge tell its own entries from those of other programs under the same discovery prefix.
// An empty or malformed payload parses to an empty object, so the loop finds nothing and the
// answer is false.
bool IsOwnDiscoveryEntry(const TopicScheme& topics, const QByteArray& payload) {
    const QJsonObject entry = QJsonDocument::fromJson(payload).object();
    const QJsonValue availability = entry.value(Key("availability"));
    for (const QJsonValue& item : availability.toArray()) {
        if (item.toObject().value(Key("topic")).toString() == topics.BridgeAvailability())
            return true;
    }
    return false;
}
