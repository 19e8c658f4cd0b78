#pragma once

#include "CardVocabulary.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// Relays as the bridge's topics, configuration and log lines number them: 1 to RelayCount.

// The relay's bit in a mask of the card's.
constexpr uint8_t RelayBit(int relay) {
    return static_cast<uint8_t>(1U << (relay - 1));
}

// The numbers of the relays in the mask, in order: "1, 3" or "1 3".
QString RelayList(uint8_t mask, QStringView separator);

// The relay a one-digit topic level or configuration key names, or 0 for any other character.
inline int RelayOfDigit(QChar digit) {
    const int number = digit.unicode() - '0';
    return number >= 1 && number <= RelayCount ? number : 0;
}
