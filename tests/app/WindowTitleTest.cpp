/*
 * Calls WindowTitle with a program name, a card, a long and a short status and a width budget, and
 * compares the whole title. The rows follow the order in which a title gives up text as the budget
 * shrinks: the program's name goes first, then the status takes its short form, then the card's
 * name is cut, and at last the name is dropped and the program's name returns.
 */
#include "WindowTitle.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Every character one unit wide: the budgets below count characters.
int Characters(const QString& text) {
    // Counts UTF-16 units, so the ellipsis costs one.
    return static_cast<int>(text.size());
}

struct TitleCase {
    const char* Name;
    const char* Card;
    const char* Status;
    // Empty when the status has no short form; the card's name is then cut beside the long status.
    const char* ShortStatus;
    // Unset means no limit at all, not a budget of zero.
    std::optional<int> Budget;
    const char* Expected;
};

void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.Name;
}

class WindowTitleTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleTable, KeepsTheStatusAndTheCardsNameReadable) {
    const TitleCase& c = GetParam();
    const QString title =
        WindowTitle({QStringLiteral("Relvane"), QString::fromUtf8(c.Card),
                     QString::fromUtf8(c.Status), QString::fromUtf8(c.ShortStatus)},
                    c.Budget, Characters);
    EXPECT_EQ(title, QString::fromUtf8(c.Expected));
    // The budget is checked only where the card's whole name is shown. Without the name a title
    // may exceed it: "Relvane - Reconnecting in 3 s" has 29 characters and is expected for a
    // budget of 19, and even of 10.
    if (c.Budget && QString::fromUtf8(c.Card).size() > 0 && title.contains(c.Card)) {
        EXPECT_LE(Characters(title), *c.Budget);
    }
}

// "Relvane - Shed - Reconnecting in 3 s" is 36 characters, "Shed - Reconnecting in 3 s" 26,
// "Shed - Retry in 3 s" 19.
INSTANTIATE_TEST_SUITE_P(
    Titles, WindowTitleTable,
    ::testing::Values(
        TitleCase{"NothingButTheProgram", "", "", "", std::nullopt, "Relvane"},
        TitleCase{"AStatusWithoutACard", "", "Reconnecting in 3 s", "Retry in 3 s", 10,
                  "Relvane - Reconnecting in 3 s"},
        TitleCase{"ACardWithoutAStatus", "Shed", "", "", std::nullopt, "Relvane - Shed"},
        TitleCase{"NoBudgetShowsEverything", "Rose garden pump house", "Reconnecting in 3 s",
                  "Retry in 3 s", std::nullopt,
                  "Relvane - Rose garden pump house - Reconnecting in 3 s"},
        TitleCase{"EverythingFits", "Shed", "Reconnecting in 3 s", "Retry in 3 s", 36,
                  "Relvane - Shed - Reconnecting in 3 s"},
        TitleCase{"TheProgramGivesWayFirst", "Shed", "Reconnecting in 3 s", "Retry in 3 s", 35,
                  "Shed - Reconnecting in 3 s"},
        TitleCase{"ThenTheStatusTakesItsShortForm", "Shed", "Reconnecting in 3 s", "Retry in 3 s",
                  25, "Shed - Retry in 3 s"},
        TitleCase{"AShortFormKeepsAMiddlingNameWhole", "Rose garden", "Reconnecting in 3 s",
                  "Retry in 3 s", 26, "Rose garden - Retry in 3 s"},
        TitleCase{"ALongNameIsShortenedLast", "Rose garden pump house", "Reconnecting in 3 s",
                  "Retry in 3 s", 30, "Rose garden pu\u2026 - Retry in 3 s"},
        TitleCase{"WithoutAShortFormTheNameIsShortened", "Rose garden pump house",
                  "Reconnecting in 3 s", "", 35, "Rose garden\u2026 - Reconnecting in 3 s"},
        TitleCase{"FourLettersAreTheLeastShown", "Rose garden pump house", "Reconnecting in 3 s",
                  "Retry in 3 s", 20, "Rose\u2026 - Retry in 3 s"},
        TitleCase{"NoRoomForFourLettersDropsTheName", "Rose garden pump house",
                  "Reconnecting in 3 s", "Retry in 3 s", 19, "Relvane - Reconnecting in 3 s"},
        TitleCase{"TheNameWithoutAStatusIsShortenedToo", "Rose garden pump house", "", "", 12,
                  "Rose garden\u2026"},
        TitleCase{"WhileTryingAgain", "Garden", "Reconnecting", "Retrying", 30,
                  "Garden - Reconnecting"},
        TitleCase{"WhileTryingAgainNarrow", "Garden", "Reconnecting", "Retrying", 18,
                  "Garden - Retrying"}));

} // namespace
