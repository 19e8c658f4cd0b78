/*
 * Feeds lists of arguments to ParseCommandLineOptions and compares the three optional results it
 * returns. An unset optional and an empty string are different answers: "word -p" gives the port
 * "", while "-c" as the only argument sets nothing. Each row is parsed afresh, so no result
 * carries over to the next.
 */
#include "WindowCommandLine.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct OptionsCase {
    const char* name;
    QStringList arguments;
    // Unset expects that no option touched the host; "" expects that an option emptied it.
    std::optional<QString> host;
    std::optional<QString> port;
    // True after "one", false after "all", unset after another word or none.
    std::optional<bool> oneRelay;
};

// Names the row in a failure message; has to share the namespace of OptionsCase to be found.
void PrintTo(const OptionsCase& test, std::ostream* out) {
    *out << test.name;
}

class WindowCommandLine : public ::testing::TestWithParam<OptionsCase> {};

// The window's command line on its own, no window needed: what each option set, and what no
// option touched (the stored setting then stays).
TEST_P(WindowCommandLine, GivesWhatTheOptionsSet) {
    const OptionsCase& test = GetParam();
    const TCommandLineOptions options = ParseCommandLineOptions(test.arguments);
    EXPECT_EQ(options.Host, test.host);
    EXPECT_EQ(options.Port, test.port);
    EXPECT_EQ(options.OneRelay, test.oneRelay);
}

// Converts to each of the three optional types, so a row can use it in any of the result columns.
const std::nullopt_t Unset = std::nullopt;

// A value is itself looked at as an option afterwards: "-c -p 123" gives the host "-p" and the
// port "123", and "-c -S one" gives the host "-s", lowered like other hosts, and one relay. A
// parser that skipped values would fail both rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCommandLine,
    ::testing::Values(
        OptionsCase{"NoArguments", {}, Unset, Unset, Unset},
        OptionsCase{"SingleArgumentIgnored", {"-c"}, Unset, Unset, Unset},
        OptionsCase{"SingleOptionWithItsValueIsRead", {"-p", "1"}, Unset, "1", Unset},
        OptionsCase{
            "HostThenPort", {"-c", "MyCard.Lan", "-p", "8080"}, "mycard.lan", "8080", Unset},
        OptionsCase{
            "PortThenHost", {"-P", "8080", "-C", "MyCard.Lan"}, "mycard.lan", "8080", Unset},
        OptionsCase{"QuotesRemoved", {"-c", "\"Card\"", "-p", "\"12\""}, "card", "12", Unset},
        OptionsCase{"OnlyAsciiLowered",
                    {"-c", "\xC3\x84RGER", "x"},
                    QString::fromUtf8("\xC3\x84rger"),
                    Unset,
                    Unset},
        OptionsCase{"OneInCapitals", {"-s", "ONE"}, Unset, Unset, true},
        OptionsCase{"AllTurnsOff", {"-s", "one", "-s", "all"}, Unset, Unset, false},
        OptionsCase{"AllAlone", {"-S", "All"}, Unset, Unset, false},
        OptionsCase{"OtherModeWordIgnored", {"-s", "some"}, Unset, Unset, Unset},
        OptionsCase{"ModeKeepsQuotes", {"-s", "\"one\""}, Unset, Unset, Unset},
        OptionsCase{"LastOfTwoHostsWins", {"-c", "a", "-c", "b"}, "b", Unset, Unset},
        OptionsCase{"ValueTestedAgainstLaterOptions", {"-c", "-p", "123"}, "-p", "123", Unset},
        OptionsCase{"HostValueTakesModeOption", {"-c", "-S", "one"}, "-s", Unset, true},
        OptionsCase{"OptionLastTakesEmpty", {"word", "-p"}, Unset, "", Unset},
        OptionsCase{"HostLastEmptiesHost", {"word", "-c"}, "", Unset, Unset},
        OptionsCase{"ModeLastChangesNothing", {"word", "-s"}, Unset, Unset, Unset},
        OptionsCase{"OtherSpellingsSkipped", {"--c", "x", "-host", "y"}, Unset, Unset, Unset},
        OptionsCase{"PortNotValidated", {"-p", "12ab345678"}, Unset, "12ab345678", Unset}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
