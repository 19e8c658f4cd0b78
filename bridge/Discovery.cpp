#include "Discovery.h"

#include "Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject CommonFields(const TopicScheme& topics, const QString& card, const QString& uniqueId,
                         const QString& name, const QString& stateTopic) {
    QJsonObject device;
    device[QStringLiteral("identifiers")] = QJsonArray{QStringLiteral("relvane_") + card};
    device[QStringLiteral("name")] = card;
    device[QStringLiteral("model")] = QStringLiteral("VM201");
    device[QStringLiteral("sw_version")] = QStringLiteral("Relvane " RELVANE_VERSION);

    QJsonObject entry;
    entry[QStringLiteral("name")] = name;
    entry[QStringLiteral("unique_id")] = uniqueId;
    entry[QStringLiteral("state_topic")] = stateTopic;
    entry[QStringLiteral("payload_on")] = QStringLiteral("ON");
    entry[QStringLiteral("payload_off")] = QStringLiteral("OFF");
    entry[QStringLiteral("availability")] =
        QJsonArray{QJsonObject{{QStringLiteral("topic"), topics.BridgeAvailability()}},
                   QJsonObject{{QStringLiteral("topic"), topics.CardAvailability(card)}}};
    entry[QStringLiteral("availability_mode")] = QStringLiteral("all");
    entry[QStringLiteral("device")] = device;
    return entry;
}

} // namespace

DiscoveryEntry RelayDiscovery(const TopicScheme& topics, const QString& discoveryPrefix,
                              const QString& card, int relay, const QString& name) {
    QJsonObject entry =
        CommonFields(topics, card, QStringLiteral("relvane_%1_%2").arg(card).arg(relay), name,
                     topics.Relay(card, relay));
    entry[QStringLiteral("command_topic")] = topics.RelaySet(card, relay);
    return {RelayDiscoveryTopic(discoveryPrefix, card, relay),
            QJsonDocument(entry).toJson(QJsonDocument::Compact)};
}

DiscoveryEntry InputDiscovery(const TopicScheme& topics, const QString& discoveryPrefix,
                              const QString& card, const QString& name) {
    const QJsonObject entry = CommonFields(
        topics, card, QStringLiteral("relvane_%1_input").arg(card), name, topics.Input(card));
    return {InputDiscoveryTopic(discoveryPrefix, card),
            QJsonDocument(entry).toJson(QJsonDocument::Compact)};
}
