#include "Packet.h"

#include <gtest/gtest.h>

TEST(Packet, Placeholder) {
    EXPECT_EQ(Checksum(nullptr, 0), 0);
}
