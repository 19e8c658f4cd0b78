/*
 * Follows a check box from its cell text to its look: the text gives a state number, and that
 * number with a box and a palette gives Qt's style options. Trimming is a step of its own, tested
 * apart from both.
 */
#include "CheckBoxState.h"
#include "QtPrinting.h"

#include <QApplication>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

TEST(CheckBoxState, TextToDrawingState) {
    // The text is taken untrimmed: a single blank is greyed (0x0100), while an empty text is an
    // unchecked box (0x8000).
    const struct {
        QString text;
        unsigned state;
    } cases[] = {
        {".", 0x8400}, {"", 0x8000},  {"x", 0x0100}, {"..", 0x0100},
        {" ", 0x0100}, {"1", 0x0100}, {",", 0x0100}, {"true", 0x0100},
    };
    for (const auto& test : cases)
        EXPECT_EQ(CheckBoxState(test.text), test.state) << test.text.toStdString();
}

TEST(CheckBoxState, TrimmingTakesBlanksAndControlCharactersFromBothEnds) {
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        {" . ", "."},
        {"\t.\r\n", "."},
        {QString(QChar(1)) + "." + QChar(31), "."},
        {"   ", ""},
        {"a b", "a b"},
        {QString(QChar(0x00A0)) + ".", QString(QChar(0x00A0)) + "."}, // not a control character
    };
    for (const auto& test : cases)
        EXPECT_EQ(TrimBlanksAndControls(test.text), test.trimmed);
}

TEST(CheckBoxState, StyleOptionsForTheThreeLooks) {
    const QPalette palette = QApplication::palette();
    const QRect box(10, 20, 54, 14);

    // The box is 54 by 14, so the square's side is 14 and its left edge 10 + (54 - 14) / 2 = 30.
    const QStyleOptionButton checked = CheckBoxStyleOption(0x8400, box, palette);
    EXPECT_TRUE(checked.state & QStyle::State_On);
    EXPECT_TRUE(checked.state & QStyle::State_Enabled);

    const QStyleOptionButton empty = CheckBoxStyleOption(0x8000, box, palette);
    EXPECT_TRUE(empty.state & QStyle::State_Off);
    EXPECT_TRUE(empty.state & QStyle::State_Enabled);

    // Greyed is off like the empty box; only the missing State_Enabled tells them apart.
    const QStyleOptionButton greyed = CheckBoxStyleOption(0x0100, box, palette);
    EXPECT_TRUE(greyed.state & QStyle::State_Off);
    EXPECT_FALSE(greyed.state & QStyle::State_Enabled);
    EXPECT_EQ(greyed.palette.currentColorGroup(), QPalette::Disabled);

    // A square as large as fits, centred in the box.
    EXPECT_EQ(checked.rect, QRect(30, 20, 14, 14));
}

} // namespace
