/*
 * Reads texts into a pulse length and unit, and writes pulses back to text. The accepted and
 * refused texts are tables, walked with SCOPED_TRACE so that a failure names the text at fault.
 */
#include "PulseLength.h"

#include <gtest/gtest.h>

namespace {

using enum TVM201PulseUnit;

// One grammar for vm201ctl's argument and the bridge's message: units in either case.
TEST(PulseLength, ReadsOneToTwoHundredFiftyFiveWithAnOptionalUnitInEitherCase) {
    // Leading zeros are allowed: "007s" is 7, and the nine digits of "000000255" are 255.
    const struct {
        const char* Text;
        int Length;
        TVM201PulseUnit Unit;
    } cases[] = {
        {"1", 1, puSeconds},           {"255", 255, puSeconds}, {"5s", 5, puSeconds},
        {"5S", 5, puSeconds},          {"10m", 10, puMinutes},  {"10M", 10, puMinutes},
        {"255h", 255, puHours},        {"2H", 2, puHours},      {"007s", 7, puSeconds},
        {"000000255", 255, puSeconds},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Text);
        const std::optional<PulseLength> pulse = ParsePulseLength(QString::fromLatin1(row.Text));
        // An empty optional must stop the test here, before it is dereferenced below.
        ASSERT_TRUE(pulse);
        EXPECT_EQ(*pulse, (PulseLength{row.Length, row.Unit}));
    }
}

TEST(PulseLength, RefusesAnythingElse) {
    // "300m" fails on its number, whatever the unit. The last text has the value 1 but ten digits.
    for (const char* text : {"", "0", "0s", "256", "300m", "1000", "-5", "+5", "5d", "s", "M",
                             "5 s", " 5", "5ms", "0x10", "1e2", "5.5", "0000000001"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParsePulseLength(QString::fromLatin1(text)));
    }
    // Digits of other scripts are no digits here.
    EXPECT_FALSE(ParsePulseLength(QStringLiteral("\u0665")));
}

TEST(PulseLength, WritesWhatItReads) {
    for (const PulseLength& pulse :
         {PulseLength{1, puSeconds}, PulseLength{10, puMinutes}, PulseLength{255, puHours}}) {
        const QString text = PulseLengthText(pulse);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ParsePulseLength(text), pulse);
    }
    // The round trip would also pass with "10M", so this fixes the lower case.
    EXPECT_EQ(PulseLengthText({10, puMinutes}), QStringLiteral("10m"));
}

} // namespace
