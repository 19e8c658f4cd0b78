/*
 * Turns a check cell's text into drawing state bits, and those bits into a style option ready to
 * be drawn.
 */
#include "CheckBoxState.h"

#include <QStyleOptionButton>

#include <algorithm>

unsigned CheckBoxState(const QString& text) {
    // The match is exact: " ." comes out greyed unless the blanks are trimmed first.
    if (text == QStringLiteral("."))
        return CheckBoxChecked | CheckBoxMono;
    if (text.isEmpty())
        return CheckBoxMono;
    return CheckBoxInactive;
}

QString TrimBlanksAndControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

QStyleOptionButton CheckBoxStyleOption(unsigned state, const QRect& box, const QPalette& palette) {
    QStyleOptionButton option;
    const int side = std::max(0, std::min(box.width(), box.height()));
    // For a 30 by 20 box the side is 20 and the left offset (30 - 20) / 2 = 5; a negative width or
    // height gives side 0.
    option.rect = QRect(box.left() + (box.width() - side) / 2,
                        box.top() + (box.height() - side) / 2, side, side);
    option.palette = palette;
    option.state = (state & CheckBoxChecked) ? QStyle::State_On : QStyle::State_Off;
    if (state & CheckBoxInactive)
        option.palette.setCurrentColorGroup(QPalette::Disabled);
    else
        option.state |= QStyle::State_Enabled;
    return option;
}
