#include "CredentialText.h"

#include <gtest/gtest.h>

namespace {

// The card component sends these frames and the simulator reads them back: one encoding, so
// whatever a client sends for a configured text matches it.
TEST(CredentialFrame, CarriesTheFieldTheOtherSideReadsBack) {
    const struct {
        uint8_t Command;
        QString Text;
        std::string Wire;
    } cases[] = {
        {'U', QStringLiteral("abc"), "02 0E 55 61 62 63 00 00 00 00 00 00 75 03 "},
        {'W', QStringLiteral("secret"), "02 0E 57 73 65 63 72 65 74 00 00 00 13 03 "},
        {'W', QString(), "02 0E 57 00 00 00 00 00 00 00 00 00 99 03 "},
        // U+0141 keeps its low byte only, as the card has always been sent; cut at nine.
        {'U',
         QString::fromUtf8("ab\xC5\x81"
                           "cdefghijk"),
         "02 0E 55 61 62 41 63 64 65 66 67 68 36 03 "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Text.toStdString());
        const CredentialField field = ToCredentialField(row.Text);
        TVM201Packet frame = CredentialFrame(row.Command, field);
        frame.Finalize();
        EXPECT_EQ(frame.ToString(), row.Wire);
        EXPECT_EQ(CredentialFieldOf(frame), field);
    }
}

} // namespace
