// What `--check` and a start say about a configuration mistake: one line naming the file, the
// line and exactly what is wrong, never the generic form of the key when something more precise
// is known, and never silence for a key that would be ignored.
#include "ConfigFile.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

struct CheckCase {
    const char* Text;
    const char* Line;
};

void PrintTo(const CheckCase& row, std::ostream* out) {
    *out << row.Text;
}

class CheckMessagesTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckMessagesTest, OneExactLine) {
    const CheckCase& row = GetParam();
    BridgeConfig config;
    try {
        ParseConfigText(row.Text, QStringLiteral("bridge.conf"), config);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), row.Line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, CheckMessagesTest,
    ::testing::Values(
        // A relay the card does not have, in either place of a two-relay cover.
        CheckCase{"[card shed]\nhost = h\ncover1 = 8 9 10s\n",
                  "bridge.conf:3: 'cover1': relay 9 does not exist: a card has relays 1 to 8"},
        CheckCase{"[card shed]\nhost = h\ncover1 = 0 1 10s\n",
                  "bridge.conf:3: 'cover1': relay 0 does not exist: a card has relays 1 to 8"},
        CheckCase{"[card shed]\nhost = h\ncover2 = 12 pulse 1s\n",
                  "bridge.conf:3: 'cover2': relay 12 does not exist: a card has relays 1 to 8"},
        CheckCase{"[card shed]\nhost = h\ninterlock = 1 1\n",
                  "bridge.conf:3: 'interlock': relay 1 is given twice in one group"},
        CheckCase{"[card shed]\nhost = h\ninterlock = 3 4, 1 2 1\n",
                  "bridge.conf:3: 'interlock': relay 1 is given twice in one group"},
        CheckCase{"[card shed]\nhost = h\ninterlock = 1 2, 2 3\n",
                  "bridge.conf:3: 'interlock': relay 2 is in more than one group"},
        // A kind on a cover's relay, before or after the cover, on a two-relay or a pulse
        // cover: the line of the kind.
        CheckCase{"[card shed]\nhost = h\nrelay1 = light\ncover1 = 1 2 20s\n",
                  "bridge.conf:3: relay 1 drives cover1, which Home Assistant shows as a cover: "
                  "'relay1' gives it no kind; leave the key out"},
        CheckCase{"[card shed]\nhost = h\ncover1 = 1 2 20s\nrelay2 = switch\n",
                  "bridge.conf:4: relay 2 drives cover1, which Home Assistant shows as a cover: "
                  "'relay2' gives it no kind; leave the key out"},
        CheckCase{"[card shed]\nhost = h\ncover2 = 5 pulse 1s\nrelay5 = button 1s\n[card b]\n",
                  "bridge.conf:4: relay 5 drives cover2, which Home Assistant shows as a cover: "
                  "'relay5' gives it no kind; leave the key out"}));

// The same keys where nothing is wrong: another card's relay, a name on a cover's relay.
TEST(CheckMessagesTest, KindsBesideCoversAndOtherCards) {
    BridgeConfig config;
    ParseConfigText("[card a]\nhost = h\nrelay3 = light\ncover1 = 1 2 20s\nrelay1-name = Up\n"
                    "[card b]\nhost = h\nrelay1 = fan\n",
                    QStringLiteral("bridge.conf"), config);
    ASSERT_EQ(config.Cards.size(), 2U);
    EXPECT_EQ(config.Cards[0].Relays[2].What, RelayExposure::Kind::Light);
    EXPECT_EQ(config.Cards[1].Relays[0].What, RelayExposure::Kind::Fan);
}

} // namespace
