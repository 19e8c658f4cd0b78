/*
 * Converts a window placement to a line of integers and back. Reading consumes one string from the
 * front, NextInt by NextInt, and writing appends to one, so the order of statements in
 * PlacementFromText and PlacementToText is the format itself and must stay the same in both.
 */
#include "PlacementText.h"

#include "Conversion.h"

namespace {

// After each token the text is cut to this many characters.
constexpr qsizetype KeptAfterToken = 255;

} // namespace

int32_t NextInt(QString& text, int32_t defaultValue) {
    const qsizetype space = text.indexOf(u' ');
    if (space < 0)
        return defaultValue;
    const QString token = text.left(space);
    // "0 1 26 " gives the token "0" and leaves "1 26 ". The text shrinks before the conversion, so
    // a bad token is gone even when StrToInt throws.
    text = text.mid(space + 1, KeptAfterToken);
    return StrToInt(token.toStdString());
}

QString AppendInt(const QString& text, int32_t value) {
    return text + QString::number(value) + u' ';
}

TWindowPlacement PlacementFromText(const QString& storedText) {
    QString text = storedText + u' ';
    TWindowPlacement placement;
    placement.flags = NextInt(text, 0);
    // The default counts only once no space is left; two spaces in a row make an empty token,
    // which throws.
    placement.showCmd = NextInt(text, ShowCommand::Normal);
    placement.ptMinPosition.x = NextInt(text, 0);
    placement.ptMinPosition.y = NextInt(text, 0);
    placement.ptMaxPosition.x = NextInt(text, 0);
    placement.ptMaxPosition.y = NextInt(text, 0);
    placement.rcNormalPosition.left = NextInt(text, 0);
    placement.rcNormalPosition.top = NextInt(text, 0);
    placement.rcNormalPosition.right = NextInt(text, 0);
    placement.rcNormalPosition.bottom = NextInt(text, 0);
    return placement;
}

QString PlacementToText(const TWindowPlacement& placement) {
    QString text;
    text = AppendInt(text, placement.flags);
    text = AppendInt(text, placement.showCmd);
    text = AppendInt(text, placement.ptMinPosition.x);
    text = AppendInt(text, placement.ptMinPosition.y);
    text = AppendInt(text, placement.ptMaxPosition.x);
    text = AppendInt(text, placement.ptMaxPosition.y);
    text = AppendInt(text, placement.rcNormalPosition.left);
    text = AppendInt(text, placement.rcNormalPosition.top);
    text = AppendInt(text, placement.rcNormalPosition.right);
    text = AppendInt(text, placement.rcNormalPosition.bottom);
    return text;
}
