/*
 * Checks how a bridge picks out the retained MQTT messages that it left behind itself. A cleanup
 * object is built from the topic scheme, the discovery prefix, the discovery topics still wanted
 * and the configured cards; messages are then fed in one at a time through Look, and the result is
 * read afterwards from Stale or LastNames. The table-driven cases cover the stale list, and two
 * separate tests cover remembered names and topic matching.
 */
#include "RetainedCleanup.h"
#include "Discovery.h"

#include <gtest/gtest.h>

namespace {

struct Retained {
    QString Topic;
    QByteArray Payload;
    // True by default, so a table row gives a third value only when the message is live or the
    // flag matters to the case.
    bool Retained = true;
};

struct CleanupCase {
    const char* Label;
    QList<Retained> OnTheBroker;
    // Compared as an ordered list. The expected topics are in alphabetical order, not arrival
    // order: home/cellar/input is fed last but expected third.
    QStringList Stale;
};

// A relay's discovery entry as the bridge on prefix makes it for card.
QByteArray Entry(const QString& prefix, const QString& card) {
    const TopicScheme topics(prefix);
    CardConfig config;
    config.Name = card;
    // The result of Relay is dereferenced unchecked, so relay 1 of a default card config must
    // yield an entry.
    return CardDiscovery{topics, "ha", config}.Relay(1, {})->Payload;
}

// The bridge on prefix "home" with card "garden" (all switches, discovery under "ha").
class RetainedCleanupTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(RetainedCleanupTest, ClearsOnlyWhatIsProvablyItsOwnAndNoLongerConfigured) {
    const TopicScheme topics(QStringLiteral("home"));
    CardConfig garden;
    garden.Name = "garden";
    // Garden's present discovery topics. An entry made by this bridge but found outside this list
    // counts as a leftover.
    const QStringList wanted = CardDiscovery{topics, "ha", garden}.Topics();
    RetainedCleanup cleanup(topics, "ha", wanted, {"garden"});
    for (const Retained& message : GetParam().OnTheBroker) {
        // Holds for the rows that expect nothing stale too, so a message is kept because of what
        // Look and Stale decide, not because its topic was filtered out.
        EXPECT_TRUE(cleanup.Covers(message.Topic)) << message.Topic.toStdString();
        cleanup.Look(message.Topic, message.Payload, message.Retained);
    }
    // Read only after the whole list has been fed in, since one message can depend on others: an
    // availability topic is stale beside a card's other topics but not alone.
    EXPECT_EQ(cleanup.Stale(), GetParam().Stale);
}

const QByteArray OwnCellar = Entry("home", "cellar");

// Labels become test names, so each must be unique and made of characters gtest accepts. The
// old-kind row reuses garden's current payload and changes only switch to light in the topic,
// which takes it out of the wanted list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetainedCleanupTest,
    ::testing::Values(
        CleanupCase{"NothingOnTheBroker", {}, {}},
        CleanupCase{"ItsOwnCurrentEntryStays",
                    {{"ha/switch/" + DiscoveryIdentity("home") + "_garden_1/config",
                      Entry("home", "garden")}},
                    {}},
        CleanupCase{"ARemovedCardsEntryGoes",
                    {{"ha/switch/old_cellar_1/config", OwnCellar}},
                    {"ha/switch/old_cellar_1/config"}},
        CleanupCase{"AnEntryOfAnOldKindGoes",
                    {{"ha/light/" + DiscoveryIdentity("home") + "_garden_1/config",
                      Entry("home", "garden")}},
                    {"ha/light/" + DiscoveryIdentity("home") + "_garden_1/config"}},
        CleanupCase{
            "AnotherBridgesEntryStays", {{"ha/switch/x_1/config", Entry("other", "cellar")}}, {}},
        CleanupCase{"SomeoneElsesEntryStays",
                    {{"ha/light/kitchen/config", R"({"name":"Kitchen","command_topic":"k/set"})"},
                     {"ha/light/broken/config", "not json"}},
                    {}},
        CleanupCase{"ALiveOrEmptyMessageIsNoLeftover",
                    {{"ha/switch/old_cellar_1/config", OwnCellar, false},
                     {"home/cellar/connection", "ready", false},
                     {"home/cellar/relay/1", "", true}},
                    {}},
        CleanupCase{"ARemovedCardsTopicsGo",
                    {{"home/cellar/availability", "offline"},
                     {"home/cellar/connection", "stopped"},
                     {"home/cellar/relay/8/name", "Pump"},
                     {"home/cellar/relay/8/timer", "OFF"},
                     {"home/cellar/input", "ON"}},
                    {"home/cellar/availability", "home/cellar/connection", "home/cellar/input",
                     "home/cellar/relay/8/name", "home/cellar/relay/8/timer"}},
        CleanupCase{"AConfiguredCardsTopicsStay",
                    {{"home/garden/availability", "online"}, {"home/garden/relay/1", "ON"}},
                    {}},
        // Another bridge on prefix home/x publishes home/x/availability; only a card has more.
        CleanupCase{"AnAvailabilityAloneIsNoCard", {{"home/x/availability", "online"}}, {}}),
    [](const ::testing::TestParamInfo<CleanupCase>& testInfo) { return testInfo.param.Label; });

TEST(RetainedCleanupNamesTest, RemembersTheNamesAConfiguredCardToldBefore) {
    const TopicScheme topics(QStringLiteral("home"));
    RetainedCleanup cleanup(topics, "ha", {}, {"garden"});
    cleanup.Look("home/garden/relay/1/name", "Lamp", true);
    cleanup.Look("home/garden/relay/8/name", "Pump", true);
    cleanup.Look("home/garden/input/name", "Door", true);
    // Not retained, so slot 2 must remain empty in the list below.
    cleanup.Look("home/garden/relay/2/name", "Live, not left over", false);
    cleanup.Look("home/cellar/relay/3/name", "Not configured", true);
    // Nine slots: relay n sits at index n - 1 and the input comes last, so Pump from relay 8 is at
    // index 7 and Door at index 8. Relays without a remembered name hold an empty string.
    EXPECT_EQ(cleanup.LastNames("garden"),
              QStringList({"Lamp", "", "", "", "", "", "", "Pump", "Door"}));
    EXPECT_TRUE(cleanup.LastNames("cellar").isEmpty());
}

TEST(RetainedCleanupTopicsTest, CommandsAndForeignTopicsAreNeverCovered) {
    const TopicScheme topics(QStringLiteral("home"));
    const RetainedCleanup cleanup(topics, "ha", {}, {});
    // Near misses: command topics, a relay number past 8, a capital letter in the card name, one
    // level too many or too few, and a foreign prefix.
    for (const char* topic : {"home/garden/relay/1/set", "home/garden/relay/1/pulse",
                              "home/garden/all/set", "home/availability", "home/garden/relay/9",
                              "home/Garden/relay/1", "ha/status", "ha/switch/a/b/config",
                              "other/garden/relay/1", "home/fence/abc", "home/garden/cover/1/set",
                              "home/garden/cover/1/position/set", "home/garden/cover/1/tilt/set"})
        EXPECT_FALSE(cleanup.Covers(topic)) << topic;
    // A + matches exactly one level whatever its text, so home/+/relay/+ also brings in
    // home/garden/relay/9. Covers therefore has to be stricter than the subscriptions.
    EXPECT_EQ(cleanup.Subscriptions(),
              QStringList({"home/+/availability", "home/+/connection", "home/+/relay/+",
                           "home/+/relay/+/timer", "home/+/relay/+/name", "home/+/input",
                           "home/+/input/name", "home/+/cover/+", "home/+/cover/+/position",
                           "home/+/cover/+/tilt", "ha/+/+/config"}));
    EXPECT_TRUE(cleanup.Covers("home/garden/cover/1/tilt"));
}

} // namespace
