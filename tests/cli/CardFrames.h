#pragma once

#include "FakeCard.h"
#include "WireFrames.h"

#include <QByteArray>
#include <QString>

// A frame as the card's received bytes show it: "02 05 52 A7 03 ".
inline QString Hex(const QByteArray& frame) {
    return QString::fromLatin1(frame.toHex(' ').toUpper()) + QLatin1Char(' ');
}

// What the card hears when asked for its status.
inline QString StatusRequest() {
    return Hex(FakeCard::Frame('R'));
}

// A 'U' or 'W' frame as Hex writes it.
inline QString CredentialFrame(char command, const QByteArray& text) {
    return Hex(SignInFrame(command, text));
}
