/*
 * Turns the payload of a cover command into an action, a position or a tilt, or else into the
 * reason it is none of these. The caller tells the two apart by which alternative the variant
 * holds.
 */
#include "CoverCommands.h"

#include "PlainNumber.h"

std::variant<RelayControl::CoverAction, QString> ParseCoverAction(const QByteArray& payload) {
    const QByteArray word = payload.trimmed().toUpper();
    if (word == "OPEN")
        return RelayControl::CoverAction::Open;
    if (word == "CLOSE")
        return RelayControl::CoverAction::Close;
    if (word == "STOP")
        return RelayControl::CoverAction::Stop;
    return QStringLiteral("not OPEN, CLOSE or STOP");
}

std::variant<int, QString> ParseCoverPosition(const QByteArray& payload) {
    // Latin-1 gives every byte a character, so a payload of stray bytes still reaches the number
    // check as text and ends in the message below.
    const std::optional<int> position =
        PlainDecimalInRange(QString::fromLatin1(payload.trimmed()), 0, 100);
    if (!position)
        return QStringLiteral("not a position 0 to 100");
    return *position;
}

std::variant<int, QString> ParseCoverTilt(const QByteArray& payload) {
    const std::optional<int> tilt =
        PlainDecimalInRange(QString::fromLatin1(payload.trimmed()), 0, 100);
    if (!tilt)
        return QStringLiteral("not a tilt 0 to 100");
    return *tilt;
}
