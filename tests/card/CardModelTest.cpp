/*
 * Exercises the card component without any connection: the relays and input it builds, the lookups
 * by index, id and pointer, and the commands issued while it is offline. Each test creates its own
 * card, so no state passes between them.
 */
#include "VM201.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(CardModel, ComponentBuildsEightNamedRelaysAndTheInput) {
    TVM201 card;
    TVM201Relays& relays = card.Relays();
    ASSERT_EQ(relays.Count(), 8);
    for (int index = 0; index < 8; ++index) {
        const TVM201Relay* relay = relays.GetRelay(index);
        // Ids are single-bit masks, 1 to 128, while names count from 1: index 3 has id 8 and the
        // name Relay 4.
        EXPECT_EQ(relay->Id(), 1 << index);
        EXPECT_EQ(relay->Name(), QStringLiteral("Relay %1").arg(index + 1));
        EXPECT_FALSE(relay->Powered());
        EXPECT_FALSE(relay->Timer());
        EXPECT_EQ(relay->Card(), &card);
        EXPECT_EQ(relay->Owner(), &relays);
    }
    EXPECT_EQ(card.Input().Name(), QStringLiteral("Input"));
    EXPECT_FALSE(card.Input().Powered());
    EXPECT_EQ(card.Input().Card(), &card);
    EXPECT_EQ(card.Port(), 9760);
    EXPECT_TRUE(card.Host().isEmpty());
    EXPECT_FALSE(card.Connected());
}

TEST(CardModel, LookupsByIdAndIndex) {
    TVM201 card;
    EXPECT_EQ(card.Relays().GetRelayById(8), card.Relays().GetRelay(3));
    // 3 has two bits set, so it is no relay's id; an unknown id gives null instead of throwing.
    EXPECT_EQ(card.Relays().GetRelayById(3), nullptr);
    TVM201 other;
    // The other card's relay has the same index and id as one here, so the search must go by
    // object identity.
    EXPECT_EQ(card.Relays().IndexOf(other.Relays().GetRelay(0)), -1);
    EXPECT_EQ(card.Relays().IndexOf(card.Relays().GetRelay(5)), 5);
}

TEST(CardModel, IndexOutsideTheListThrows) {
    TVM201 card;
    // The nearest invalid values on either side of the valid range 0 to 7.
    for (int index : {-1, 8}) {
        try {
            card.Relays().GetRelay(index);
            FAIL() << "index " << index << " accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), Format("List index out of bounds (%d)", index));
        }
    }
}

TEST(CardModel, SwitchingWhileNotConnectedDoesNothing) {
    TVM201 card;
    int sent = 0;
    card.OnSend = [&](TVM201&, const TVM201Packet&) { ++sent; };
    TVM201Relay* relay = card.Relays().GetRelay(4);
    EXPECT_NO_THROW({
        relay->SwitchOn();
        relay->SwitchOff();
        relay->Toggle();
        relay->EnableTimer();
        relay->DisableTimer();
        relay->Pulse(5, TVM201PulseUnit::puSeconds);
        card.RequestStatus();
        card.Authenticate("user", "secret");
    });
    EXPECT_EQ(sent, 0);
    // On, off, then toggle would end powered if commands changed the state locally.
    EXPECT_FALSE(relay->Powered());
}

} // namespace
