/*
 * Pins down the text form of a window placement: ten integers in a fixed order, with one space
 * after each. NextInt takes a number off the front of a QString and shortens that string, while
 * AppendInt returns its text with a number and a space added. PlacementToText and
 * PlacementFromText are then checked on whole texts, both as a round trip and with stored texts
 * that are short, long or cut. Bad tokens must surface as EConvertError with an exact message.
 */
#include "PlacementText.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

TEST(PlacementTextTest, NextIntTakesTheTokenBeforeTheFirstSpace) {
    struct Case {
        const char* text;
        int32_t expected;      // when no error
        const char* remaining; // the text afterwards
        const char* error;     // the conversion error, or nullptr
    };
    // A token ends at the first space, so a leading space makes it empty, which is an error and
    // not the default. A leading $ marks hexadecimal: "$10 " gives 1 * 16 + 0 = 16. 2147483648 is
    // one past the largest int32_t and must throw, not wrap round.
    const Case cases[] = {
        {"12 34 ", 12, "34 ", nullptr},
        {"-7 ", -7, "", nullptr},
        {"2147483647 x", 2147483647, "x", nullptr},
        {"-2147483648 ", std::numeric_limits<int32_t>::min(), "", nullptr},
        {"$10 ", 16, "", nullptr},
        {"42", 99, "42", nullptr}, // no space: the default, text unchanged
        {"", 99, "", nullptr},
        {" 5 ", 0, "5 ", "'' is not a valid integer value"},
        {"4a ", 0, "", "'4a' is not a valid integer value"},
        {"2147483648 ", 0, "", "'2147483648' is not a valid integer value"},
        {"+ 1", 0, "1", "'+' is not a valid integer value"},
        {"ü 1", 0, "1", "'ü' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromUtf8(c.text);
        // Stays empty if NextInt throws, so an unexpected error fails the comparison with
        // c.expected. Likewise error stays empty if nothing is thrown, which matches none of the
        // messages.
        std::optional<int32_t> value;
        std::string error;
        try {
            value = NextInt(text, 99);
        } catch (const EConvertError& conversion) {
            error = conversion.Message();
        }
        if (c.error == nullptr) {
            EXPECT_EQ(value, c.expected);
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The text is shortened before the token is converted.
        EXPECT_EQ(text, QString::fromUtf8(c.remaining));
    }
}

TEST(PlacementTextTest, NextIntKeepsAtMost255CharactersAfterTheToken) {
    // Taking "1 " leaves 300 characters, of which 45 are dropped.
    QString text = QStringLiteral("1 ") + QString(300, u'x');
    EXPECT_EQ(NextInt(text, 0), 1);
    EXPECT_EQ(text, QString(255, u'x'));
}

// The space after the number matters even at the end of the text, because NextInt only accepts a
// token that a space follows.
TEST(PlacementTextTest, AppendIntAddsTheNumberAndOneSpace) {
    EXPECT_EQ(AppendInt(QString(), 0), QStringLiteral("0 "));
    EXPECT_EQ(AppendInt(QStringLiteral("a "), -5), QStringLiteral("a -5 "));
    EXPECT_EQ(AppendInt(QString(), std::numeric_limits<int32_t>::min()),
              QStringLiteral("-2147483648 "));
    EXPECT_EQ(AppendInt(QString(), 2147483647), QStringLiteral("2147483647 "));
}

TEST(PlacementTextTest, TheTextHoldsTheTenFieldsInOrder) {
    TWindowPlacement placement;
    placement.flags = 2;
    placement.showCmd = 3;
    placement.ptMinPosition = {-1, -2};
    placement.ptMaxPosition = {-3, -4};
    placement.rcNormalPosition = {10, 20, 1070, 620};
    EXPECT_EQ(PlacementToText(placement), QStringLiteral("2 3 -1 -2 -3 -4 10 20 1070 620 "));
    EXPECT_EQ(PlacementFromText(PlacementToText(placement)), placement);

    constexpr int32_t low = std::numeric_limits<int32_t>::min();
    TWindowPlacement extreme{low, low, {low, low}, {low, low}, {low, low, low, low}};
    const QString text = PlacementToText(extreme);
    // The longest possible text: -2147483648 has 11 characters, and with its space each field
    // takes 12, so ten take 120. That is below the 255 characters NextInt keeps, so no written
    // placement is cut when read back.
    EXPECT_EQ(text.size(), 120);
    EXPECT_EQ(PlacementFromText(text), extreme);
}

TEST(PlacementTextTest, StoredTextsAndTheirFields) {
    struct Case {
        const char* what;
        QString text;
        TWindowPlacement expected;
    };
    // After "0 " come 249 zeros, "3", a space and "4444", which is 249 + 1 + 1 + 4 = 255
    // characters. Anything appended to this falls beyond the limit.
    const QString padded = QStringLiteral("0 ") + QString(249, u'0') + QStringLiteral("3 4444");
    // The last number counts here even with no space after it, unlike in NextInt alone: "9" gives
    // flags 9. Missing fields become 0, except showCmd, which becomes 1. Whatever follows the
    // tenth field is ignored, even if it is no number.
    const Case cases[] = {
        {"the default", DefaultPlacementText, {0, 1, {-1, -1}, {-1, -1}, {26, 26, 1086, 626}}},
        {"fewer fields", QStringLiteral("5 2 7"), {5, 2, {7, 0}, {0, 0}, {0, 0, 0, 0}}},
        {"only flags", QStringLiteral("9"), {9, 1, {0, 0}, {0, 0}, {0, 0, 0, 0}}},
        {"more fields",
         QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 x y"),
         {1, 2, {3, 4}, {5, 6}, {7, 8, 9, 10}}},
        {"spaces after the tenth",
         QStringLiteral("1 2 3 4 5 6 7 8 9 10    "),
         {1, 2, {3, 4}, {5, 6}, {7, 8, 9, 10}}},
        // After the first token, 255 characters keep "000...3 4444" but drop the space after
        // 4444, so that token takes its default.
        {"a token cut from its space",
         padded + QStringLiteral(" 5 6"),
         {0, 3, {0, 0}, {0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlacementFromText(c.text), c.expected);
    }
}

TEST(PlacementTextTest, AnEmptyOrBadTokenAmongTheTenIsAConversionError) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Two spaces in a row enclose an empty token, which is an error just like an empty text;
    // neither falls back to a default. 1O86 has a letter O in place of the zero.
    const Case cases[] = {
        {"", "'' is not a valid integer value"},
        {" 0 1 -1 -1 -1 -1 26 26 1086 626", "'' is not a valid integer value"},
        {"0 1 -1 -1  -1 26 26 1086 626", "'' is not a valid integer value"},
        {"0 1 -1 -1 -1 -1 26 26 1O86 626", "'1O86' is not a valid integer value"},
        {"0 1 -1 -1 -1 -1 26 26 1086 62x", "'62x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            PlacementFromText(QString::fromUtf8(c.text));
            // Reached only if the call returns; an exception of another type leaves the test body
            // and fails the test as well.
            ADD_FAILURE() << "nothing thrown";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

} // namespace
