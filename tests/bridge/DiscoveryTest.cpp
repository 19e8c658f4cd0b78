/*
 * Builds discovery entries from a topic scheme, a discovery prefix and a card's configuration, and
 * compares their topics and JSON payloads with the text Home Assistant is to receive. Each test
 * makes its own CardDiscovery from local values, asks it for a relay, input or connection entry,
 * and reads the payload back through one parsing helper, so nothing goes over a network and no
 * state passes between tests. What varies by relay kind is held in a table that one parameterized
 * test body runs through; the other tests cover ids, names, device details and the list of topics.
 */
#include "Discovery.h"

#include "Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A payload that does not parse is reported here but does not stop the test: the document is then
// null, its object empty, and the caller's lookups give empty strings instead of crashing.
QJsonObject Parsed(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    // Compact JSON has no raw line break, since one inside a string is escaped, so this fails when
    // a payload is written in indented form.
    EXPECT_FALSE(payload.contains('\n'));
    return document.object();
}

// Sets just the name and a placeholder host; everything else keeps its default, which the tests
// rely on: a relay left alone is exposed as a switch.
CardConfig Card(const QString& name) {
    CardConfig card;
    card.Name = name;
    card.Host = QStringLiteral("h");
    return card;
}

// The expected ids are written out as literals instead of being computed, because Home Assistant
// knows an entity by its unique_id: a changed id would show up as a new entity beside the old one.
TEST(DiscoveryTest, TheDefaultPrefixKeepsTheIdsOfEarlierVersions) {
    const TopicScheme topics(QStringLiteral("relvane"));
    const CardConfig card = Card("garden");
    const CardDiscovery discovery{topics, "homeassistant", card};
    // Relay returns an optional, empty for a relay of kind None, so dereferencing it is valid only
    // for an exposed relay such as this default one.
    const DiscoveryEntry relay = *discovery.Relay(3, "Pump");
    EXPECT_EQ(relay.Topic, "homeassistant/switch/relvane_garden_3/config");
    EXPECT_EQ(Parsed(relay.Payload)["unique_id"].toString(), "relvane_garden_3");
    // The device identifier has no relay number, so that Home Assistant groups the entities of one
    // card under one device.
    EXPECT_EQ(Parsed(relay.Payload)["device"].toObject()["identifiers"].toArray(),
              QJsonArray{"relvane_garden"});
    const DiscoveryEntry input = discovery.Input("Door");
    EXPECT_EQ(input.Topic, "homeassistant/binary_sensor/relvane_garden_input/config");
    EXPECT_EQ(Parsed(input.Payload)["unique_id"].toString(), "relvane_garden_input");
}

// Every pair of prefixes here must give apart every id of a card of the same name.
TEST(DiscoveryTest, DifferentPrefixesNeverShareAnId) {
    // The list holds near misses: "house/a", "house_a" and "house a" would fall together if
    // unusual characters were merely replaced by an underscore, and "houseA" and "housea" if case
    // were dropped.
    const QStringList prefixes{"relvane", "houseA",  "houseB",  "housea",    "house/a",
                               "house_a", "house a", "Relvane", "relvane/x", "x/relvane"};
    const CardConfig card = Card("garden");
    // Filled across all prefixes: ten prefixes with three ids each must give 30 different strings,
    // so the topic, unique_id and device identifier of one prefix must differ from each other too.
    QSet<QString> seen;
    for (const QString& prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        const TopicScheme topics(prefix);
        const CardDiscovery discovery{topics, "homeassistant", card};
        const QJsonObject relay = Parsed(discovery.Relay(1, {})->Payload);
        for (const QString& id :
             {discovery.Relay(1, {})->Topic, relay["unique_id"].toString(),
              relay["device"].toObject()["identifiers"].toArray()[0].toString()}) {
            EXPECT_FALSE(seen.contains(id)) << id.toStdString();
            seen.insert(id);
            // Home Assistant takes only these characters in a discovery topic's object id.
            for (QChar character : id.section(QLatin1Char('/'), 2, 2)) {
                // Section 2 is the third part of a topic, for example relvane_garden_1 in
                // homeassistant/switch/relvane_garden_1/config. An id without a slash has no such
                // part, so the loop body does not run for it.
                EXPECT_TRUE(character.isLetterOrNumber() || character == QLatin1Char('_') ||
                            character == QLatin1Char('-'))
                    << id.toStdString();
            }
        }
        // Only the ids are transformed; the bridge's own topics keep the prefix as configured, so
        // "house/a" gives house/a/availability.
        EXPECT_EQ(relay["availability"].toArray()[0].toObject()["topic"].toString(),
                  prefix + "/availability");
    }
    // Ids that differ on every call would also pass the loop above, so the same prefix must give
    // the same identity twice.
    EXPECT_EQ(DiscoveryIdentity("houseA"), DiscoveryIdentity("houseA"));
}

// One row of the kinds table. Label becomes part of the test's name, so it must be unique and made
// of letters and digits. Component is the second level of the discovery topic.
struct KindCase {
    const char* Label;
    RelayExposure Relay;
    const char* Component;
    const char* CommandTopic;
    // The fields that make the kind work on the relay's topics; JSON null: must be absent.
    QJsonObject Fields;
};

class DiscoveryKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DiscoveryKindTest, EachKindUnderItsComponentWithItsPayloads) {
    const KindCase& test = GetParam();
    const TopicScheme topics(QStringLiteral("home"));
    CardConfig card = Card("garden");
    // Relays is indexed from 0 while relay numbers start at 1: index 2 is the relay 3 asked for
    // below.
    card.Relays[2] = test.Relay;
    const auto entry = CardDiscovery{topics, "ha", card}.Relay(3, "Card's name");
    ASSERT_TRUE(entry.has_value());
    // The prefix is not the default one here, so the id starts with the computed identity and not
    // with the plain word "home".
    EXPECT_EQ(entry->Topic, QStringLiteral("ha/%1/").arg(test.Component) +
                                DiscoveryIdentity("home") + "_garden_3/config");
    const QJsonObject json = Parsed(entry->Payload);
    EXPECT_EQ(json["command_topic"].toString(), test.CommandTopic);
    // Only the listed fields are compared; others in the payload go unnoticed. A missing key reads
    // as undefined, which equals no listed value, so even an expected false must be written out in
    // the payload.
    for (auto field = test.Fields.constBegin(); field != test.Fields.constEnd(); ++field) {
        if (field.value().isNull()) {
            EXPECT_FALSE(json.contains(field.key())) << field.key().toStdString();
        } else {
            EXPECT_EQ(json[field.key()], field.value()) << field.key().toStdString();
        }
    }
    // A name from the configuration wins over the one the card reports: the Light row expects
    // "Porch", the Switch row "Card's name".
    EXPECT_EQ(json["name"].toString(),
              test.Relay.Name.isEmpty() ? QStringLiteral("Card's name") : test.Relay.Name);
    // With "all", Home Assistant shows the entity as available only while both the bridge and the
    // card are.
    EXPECT_EQ(json["availability_mode"].toString(), "all");
    EXPECT_EQ(json["availability"].toArray(),
              (QJsonArray{QJsonObject{{"topic", "home/availability"}},
                          QJsonObject{{"topic", "home/garden/availability"}}}));
}

using Kind = RelayExposure::Kind;
// Has to be null and not undefined: QJsonObject drops a key given an undefined value, and the
// check for absence would then never run.
const QJsonValue Absent = QJsonValue::Null;

// Most kinds map the relay's ON and OFF to their component's own keys: a lock locks with ON, a
// valve opens with ON. The button differs: it sends its press length, "10m", to the pulse topic
// and has no state topic.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DiscoveryKindTest,
    ::testing::Values(
        KindCase{
            "Switch",
            {Kind::Switch, {}, {}},
            "switch",
            "home/garden/relay/3/set",
            {{"state_topic", "home/garden/relay/3"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}},
        KindCase{
            "Light",
            {Kind::Light, {}, "Porch"},
            "light",
            "home/garden/relay/3/set",
            {{"state_topic", "home/garden/relay/3"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}},
        KindCase{
            "Fan",
            {Kind::Fan, {}, {}},
            "fan",
            "home/garden/relay/3/set",
            {{"state_topic", "home/garden/relay/3"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}},
        KindCase{"Lock",
                 {Kind::Lock, {}, {}},
                 "lock",
                 "home/garden/relay/3/set",
                 {{"state_topic", "home/garden/relay/3"},
                  {"payload_lock", "ON"},
                  {"payload_unlock", "OFF"},
                  {"state_locked", "ON"},
                  {"state_unlocked", "OFF"},
                  {"payload_on", Absent}}},
        KindCase{"Valve",
                 {Kind::Valve, {}, {}},
                 "valve",
                 "home/garden/relay/3/set",
                 {{"state_topic", "home/garden/relay/3"},
                  {"payload_open", "ON"},
                  {"payload_close", "OFF"},
                  {"state_open", "ON"},
                  {"state_closed", "OFF"},
                  {"reports_position", false},
                  {"payload_stop", Absent}}},
        KindCase{"Siren",
                 {Kind::Siren, {}, {}},
                 "siren",
                 "home/garden/relay/3/set",
                 {{"state_topic", "home/garden/relay/3"},
                  {"payload_on", "ON"},
                  {"payload_off", "OFF"},
                  {"state_on", "ON"},
                  {"state_off", "OFF"},
                  {"command_template", "{{ value }}"},
                  {"support_duration", false},
                  {"support_volume_set", false}}},
        KindCase{"Button",
                 {Kind::Button, "10m", "Door opener"},
                 "button",
                 "home/garden/relay/3/pulse",
                 {{"payload_press", "10m"}, {"state_topic", Absent}, {"payload_on", Absent}}}),
    [](const ::testing::TestParamInfo<KindCase>& testInfo) { return testInfo.param.Label; });

TEST(DiscoveryTest, TheDeviceCarriesItsNameAreaAndOrigin) {
    const TopicScheme topics(QStringLiteral("relvane"));
    CardConfig card = Card("shed");
    card.DisplayName = "Garden shed";
    card.Area = "Garden";
    const CardDiscovery discovery{topics, "homeassistant", card};
    for (const QByteArray& payload : {discovery.Relay(1, {})->Payload, discovery.Input({}).Payload,
                                      discovery.Connection().Payload}) {
        const QJsonObject json = Parsed(payload);
        const QJsonObject device = json["device"].toObject();
        EXPECT_EQ(device["name"].toString(), "Garden shed");
        EXPECT_EQ(device["suggested_area"].toString(), "Garden");
        EXPECT_EQ(device["model"].toString(), "VM201");
        // Joined by the preprocessor's literal concatenation, so RELVANE_VERSION must be a string
        // literal and not a variable.
        EXPECT_EQ(device["sw_version"].toString(), "Relvane " RELVANE_VERSION);
        const QJsonObject origin = json["origin"].toObject();
        EXPECT_EQ(origin["name"].toString(), "Relvane vm201-mqtt");
        EXPECT_EQ(origin["sw_version"].toString(), RELVANE_VERSION);
        EXPECT_EQ(origin["support_url"].toString(), RELVANE_HOMEPAGE);
    }
    // Without them: the section's name and no area.
    const CardConfig plain = Card("shed");
    const QJsonObject device =
        Parsed(CardDiscovery{topics, "homeassistant", plain}.Relay(1, {})->Payload)["device"]
            .toObject();
    EXPECT_EQ(device["name"].toString(), "shed");
    EXPECT_FALSE(device.contains("suggested_area"));
}

// The order of preference is the configured name, then the card's own, then a default with the
// relay's number. Relay 2 stays "Gate" although the card says "Lamp".
TEST(DiscoveryTest, NamesFallBackToDefaultsUntilTheCardHasToldItsOwn) {
    const TopicScheme topics(QStringLiteral("relvane"));
    CardConfig card = Card("shed");
    card.Relays[1].Name = "Gate";
    const CardDiscovery discovery{topics, "homeassistant", card};
    EXPECT_EQ(Parsed(discovery.Relay(1, {})->Payload)["name"].toString(), "Relay 1");
    EXPECT_EQ(Parsed(discovery.Relay(1, "Lamp")->Payload)["name"].toString(), "Lamp");
    EXPECT_EQ(Parsed(discovery.Relay(2, "Lamp")->Payload)["name"].toString(), "Gate");
    EXPECT_EQ(Parsed(discovery.Input({}).Payload)["name"].toString(), "Input");
    EXPECT_EQ(Parsed(discovery.Input("Door").Payload)["name"].toString(), "Door");
}

TEST(DiscoveryTest, InputIsABinarySensorWithItsClass) {
    const TopicScheme topics(QStringLiteral("relvane"));
    CardConfig card = Card("shed");
    const CardDiscovery discovery{topics, "homeassistant", card};
    QJsonObject json = Parsed(discovery.Input("Door").Payload);
    EXPECT_EQ(json["state_topic"].toString(), "relvane/shed/input");
    EXPECT_FALSE(json.contains("command_topic"));
    EXPECT_FALSE(json.contains("device_class"));
    // The entry built next shows this change, so discovery refers to card and holds no copy; card
    // must outlive it.
    card.InputClass = "window";
    json = Parsed(discovery.Input("Door").Payload);
    EXPECT_EQ(json["device_class"].toString(), "window");
}

// If this entry also depended on the card's availability, it would turn unavailable when the card
// drops out, just when its state matters.
TEST(DiscoveryTest, TheConnectionIsADiagnosticSensorAvailableWithTheBridgeAlone) {
    const TopicScheme topics(QStringLiteral("relvane"));
    const CardConfig card = Card("shed");
    const DiscoveryEntry entry = CardDiscovery{topics, "homeassistant", card}.Connection();
    EXPECT_EQ(entry.Topic, "homeassistant/sensor/relvane_shed_connection/config");
    const QJsonObject json = Parsed(entry.Payload);
    EXPECT_EQ(json["state_topic"].toString(), "relvane/shed/connection");
    EXPECT_EQ(json["entity_category"].toString(), "diagnostic");
    EXPECT_FALSE(json.contains("command_topic"));
    EXPECT_EQ(json["availability"].toArray(),
              (QJsonArray{QJsonObject{{"topic", "relvane/availability"}}}));
}

TEST(DiscoveryTest, ARelayOfKindNoneHasNoEntryAndTopicsListsWhatIsPublished) {
    const TopicScheme topics(QStringLiteral("relvane"));
    CardConfig card = Card("shed");
    card.Relays[3].What = RelayExposure::Kind::None;
    card.Relays[0].What = RelayExposure::Kind::Light;
    const CardDiscovery discovery{topics, "homeassistant", card};
    EXPECT_FALSE(discovery.Relay(4, "x").has_value());
    const QStringList listed = discovery.Topics();
    // Seven relays, as one of the eight is of kind None, plus the input and the connection.
    EXPECT_EQ(listed.size(), 7 + 2);
    EXPECT_TRUE(listed.contains("homeassistant/light/relvane_shed_1/config"));
    // A relay is listed under its current component only: relay 1 is a light here, so its switch
    // topic must not appear.
    EXPECT_FALSE(listed.contains("homeassistant/switch/relvane_shed_1/config"));
    EXPECT_FALSE(listed.contains("homeassistant/switch/relvane_shed_4/config"));
    EXPECT_TRUE(listed.contains(discovery.Connection().Topic));
}

} // namespace
