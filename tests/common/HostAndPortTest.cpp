/*
 * Pins down how text typed as a port, a host or a host with a port is turned into values, and how
 * the two are put back together for display. Refusal is an empty optional throughout, so the
 * tables write std::nullopt where a text must not be accepted. The same inputs behave differently
 * by parser: "localhost:1883" style text is split by ParseHostAndPort but refused by ParseHost.
 * The last test closes the loop by parsing what HostAndPortText produced.
 */
#include "HostAndPort.h"

#include <gtest/gtest.h>

namespace {

TEST(PortNumber, TakesOneTo65535InPlainDigits) {
    // Both ends of the range are accepted, and a leading zero does not switch to octal: "09760" is
    // 9760.
    EXPECT_EQ(PortNumber(u"1"), 1);
    EXPECT_EQ(PortNumber(u"65535"), 65535);
    EXPECT_EQ(PortNumber(u"09760"), 9760);
    // Each text breaks one rule: no digits, just below or just above the range, a sign, a trailing
    // space, hexadecimal, an exponent. A lenient number parser would let several of them through.
    for (const char16_t* text : {u"", u"0", u"65536", u"-1", u"+80", u"80 ", u"0x50", u"1e3"}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_FALSE(PortNumber(text));
    }
}

struct HostCase {
    QString Text;
    std::optional<QString> Host; // nothing: refused
    std::optional<int> Port;
};

// A host and a port given together: the port is taken off, the brackets too.
TEST(ParseHostAndPort, SplitsHostAndPort) {
    // An unbracketed text with several colons is all address, so "fe80::1" has no port although it
    // ends in ":1". A colon that promises a port must be followed by a valid one; "card.local:" is
    // refused rather than read as a bare host.
    const HostCase cases[] = {
        {"card.local", "card.local", std::nullopt},
        {"card.local:9761", "card.local", 9761},
        {"192.168.1.50:1883", "192.168.1.50", 1883},
        {"[::1]", "::1", std::nullopt},
        {"[::1]:1883", "::1", 1883},
        {"fe80::1", "fe80::1", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {":1883", std::nullopt, std::nullopt},
        {"[]:1883", std::nullopt, std::nullopt},
        {"card.local:", std::nullopt, std::nullopt},
        {"card.local:0", std::nullopt, std::nullopt},
        {"card.local:port", std::nullopt, std::nullopt},
        {"[::1", std::nullopt, std::nullopt},
        {"[::1]1883", std::nullopt, std::nullopt},
        {"[[::1]]", std::nullopt, std::nullopt},
        {"::1]", std::nullopt, std::nullopt},
    };
    for (const HostCase& row : cases) {
        SCOPED_TRACE(row.Text.toStdString());
        const std::optional<HostAndPort> parsed = ParseHostAndPort(row.Text);
        // Stops here on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), row.Host.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->Host, *row.Host);
        // Compares optionals, so a row without a port demands that none is reported, not a default
        // number.
        EXPECT_EQ(parsed->Port, row.Port);
    }
}

// A host given alone: a port in it is a mistake, not part of a name.
TEST(ParseHost, TakesAHostAloneAndRefusesOneWithAPort) {
    // Port stays unused in these rows, as ParseHost returns only the host.
    const HostCase cases[] = {
        {"card.local", "card.local", std::nullopt},
        {"10.0.0.9", "10.0.0.9", std::nullopt},
        {"[::1]", "::1", std::nullopt},
        {"::1", "::1", std::nullopt},
        {"fe80::1:2", "fe80::1:2", std::nullopt},
        {"localhost:1883", std::nullopt, std::nullopt},
        {"[::1]:1883", std::nullopt, std::nullopt},
        {"localhost:", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"[::1", std::nullopt, std::nullopt},
        {"[[::1]]", std::nullopt, std::nullopt},
    };
    for (const HostCase& row : cases) {
        SCOPED_TRACE(row.Text.toStdString());
        EXPECT_EQ(ParseHost(row.Text), row.Host);
    }
}

// IPv6 in brackets exactly once, whether or not the host came with them.
TEST(HostAndPortText, PutsAnIpv6AddressInBracketsOnce) {
    EXPECT_EQ(HostAndPortText(QStringLiteral("card.local"), 9760),
              QStringLiteral("card.local:9760"));
    EXPECT_EQ(HostAndPortText(QStringLiteral("10.0.0.9"), 1), QStringLiteral("10.0.0.9:1"));
    EXPECT_EQ(HostAndPortText(QStringLiteral("::1"), 1883), QStringLiteral("[::1]:1883"));
    EXPECT_EQ(HostAndPortText(QStringLiteral("[::1]"), 1883), QStringLiteral("[::1]:1883"));
    // What the programs show reads back as what they were given.
    for (const QString& host : {QStringLiteral("card.local"), QStringLiteral("fe80::1")}) {
        // For "fe80::1" the text is "[fe80::1]:9760"; without the brackets the port would read as
        // part of the address.
        const std::optional<HostAndPort> parsed = ParseHostAndPort(HostAndPortText(host, 9760));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->Host, host);
        EXPECT_EQ(parsed->Port, 9760);
    }
}

} // namespace
