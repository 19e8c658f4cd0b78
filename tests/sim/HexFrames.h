#pragma once

#include "Packet.h"

#include <QByteArray>
#include <QList>

#include <string>

// Wire bytes written as hex pairs ("02 06 4F 01 A8 03") as a packet, cut by the project's
// parser so the frame is checked as a client would check it.
TVM201Packet PacketFromHex(const char* hex);

// The frames a freshly connected client gets from a card with the default names and nothing
// switched: relay names, input name, status.
QList<QByteArray> DefaultGreeting(int relaysOn = 0, int timers = 0, int input = 0);
