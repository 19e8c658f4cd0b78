#pragma once

#include <QAbstractSocket>

// Hands bytes to a connected TCP socket the cheapest way: straight to the system while Qt
// holds nothing unsent, so that neither Qt's write buffer nor its write notifier takes part.
// (QAbstractSocket::write turns the notifier on, and flush or the notifier's event turns it
// off again; under glib's event dispatcher each turn wakes the event loop, which costs a
// write, a poll and a read of its wake-up descriptor.) Whatever the system does not take at
// once, and everything while earlier bytes still wait in Qt's buffer, goes through
// QAbstractSocket::write: the order of the bytes stays, and Qt meets and reports a failed
// write as it always does. Returns what QAbstractSocket::write would: count, or -1.
qint64 WriteNow(QAbstractSocket& socket, const char* data, qint64 count);
