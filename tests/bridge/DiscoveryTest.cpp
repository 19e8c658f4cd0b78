#include "Discovery.h"

#include "Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject Parsed(const DiscoveryEntry& entry) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(entry.Payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << entry.Payload.toStdString();
    return document.object();
}

void ExpectCommonFields(const QJsonObject& entry, const QString& card) {
    EXPECT_EQ(entry["payload_on"].toString(), "ON");
    EXPECT_EQ(entry["payload_off"].toString(), "OFF");
    EXPECT_EQ(entry["availability_mode"].toString(), "all");
    const QJsonArray availability = entry["availability"].toArray();
    ASSERT_EQ(availability.size(), 2);
    EXPECT_EQ(availability[0].toObject()["topic"].toString(), "home/availability");
    EXPECT_EQ(availability[1].toObject()["topic"].toString(), "home/" + card + "/availability");
    const QJsonObject device = entry["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"relvane_" + card});
    EXPECT_EQ(device["name"].toString(), card);
    EXPECT_EQ(device["model"].toString(), "VM201");
    EXPECT_EQ(device["sw_version"].toString(), "Relvane " RELVANE_VERSION);
}

TEST(DiscoveryTest, RelayIsASwitchWithBothAvailabilityTopics) {
    const TopicScheme topics(QStringLiteral("home"));
    const DiscoveryEntry entry = RelayDiscovery(topics, "ha", "garden", 3, "Pump \"north\"");
    EXPECT_EQ(entry.Topic, "ha/switch/relvane_garden_3/config");
    const QJsonObject json = Parsed(entry);
    EXPECT_EQ(json["name"].toString(), "Pump \"north\"");
    EXPECT_EQ(json["unique_id"].toString(), "relvane_garden_3");
    EXPECT_EQ(json["state_topic"].toString(), "home/garden/relay/3");
    EXPECT_EQ(json["command_topic"].toString(), "home/garden/relay/3/set");
    ExpectCommonFields(json, "garden");
    EXPECT_FALSE(entry.Payload.contains('\n'));
}

TEST(DiscoveryTest, InputIsABinarySensorWithoutCommandTopic) {
    const TopicScheme topics(QStringLiteral("home"));
    const DiscoveryEntry entry = InputDiscovery(topics, "ha", "garden", "Door");
    EXPECT_EQ(entry.Topic, "ha/binary_sensor/relvane_garden_input/config");
    const QJsonObject json = Parsed(entry);
    EXPECT_EQ(json["name"].toString(), "Door");
    EXPECT_EQ(json["unique_id"].toString(), "relvane_garden_input");
    EXPECT_EQ(json["state_topic"].toString(), "home/garden/input");
    EXPECT_FALSE(json.contains("command_topic"));
    ExpectCommonFields(json, "garden");
}

} // namespace
