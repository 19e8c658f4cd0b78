#pragma once

#include "Topics.h"
#include "VM201Command.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

// What a message on a command topic asks the card to do: switch on, off, toggle or pulse.
using CardCommand = TVM201Command;

// The command of a payload (blanks around it do not count):
//   relay/N/set    ON, OFF or TOGGLE, in any case
//   relay/N/pulse  LENGTH, LENGTHs, LENGTHm or LENGTHh (any case), LENGTH 1 to 255
//   all/set        OFF, in any case
// Otherwise why it is none, for the log.
std::variant<CardCommand, QString> ParseCommand(const TopicScheme::CommandTopic& topic,
                                                const QByteArray& payload);

// A payload as it goes into the log: quoted, control and non-ASCII bytes as \xHH, cut off
// after a few dozen bytes, so a hostile message still gives one short line.
QString PayloadForLog(const QByteArray& payload);
