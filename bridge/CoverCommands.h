#pragma once

#include "RelayControl.h"

#include <QByteArray>
#include <QString>

#include <variant>

// What a message on a cover's command topic asks (blanks around it do not count):
//   cover/N/set           OPEN, CLOSE or STOP, in any case
//   cover/N/position/set  a whole number 0 (closed) to 100 (open)
//   cover/N/tilt/set      a whole number 0 (slats closed) to 100 (open)
// Otherwise why it is none, for the log.
std::variant<RelayControl::CoverAction, QString> ParseCoverAction(const QByteArray& payload);
std::variant<int, QString> ParseCoverPosition(const QByteArray& payload);
std::variant<int, QString> ParseCoverTilt(const QByteArray& payload);
