/*
 * Writes a relay mask as numbers: 0b101 with ", " gives "1, 3", and 0 an empty text.
 */
#include "RelayNumbers.h"

#include <QStringList>

QString RelayList(uint8_t mask, QStringView separator) {
    QStringList relays;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if (mask & RelayBit(relay))
            relays.append(QString::number(relay));
    }
    return relays.join(separator);
}
