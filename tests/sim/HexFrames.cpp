/*
 * Turns hex text into a parsed packet and builds the frames of a greeting, so that tests can state
 * traffic in readable form.
 */
#include "HexFrames.h"

#include "FakeCard.h"
#include "WireFrames.h"

#include <stdexcept>

TVM201Packet PacketFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
    const std::vector<TVM201Packet> frames = FrameSplitter().Feed(bytes);
    if (frames.empty())
        throw std::invalid_argument(std::string("not a valid frame: ") + hex);
    // Frames after the first in the same text are dropped without an error.
    return frames.front();
}

QList<QByteArray> DefaultGreeting(int relaysOn, int timers, int input) {
    QList<QByteArray> frames;
    for (int number = 1; number <= 8; ++number)
        frames.append(FakeCard::NameFrame(number, "Relay " + QByteArray::number(number)));
    frames.append(FakeCard::NameFrame(9, "Input"));
    frames.append(FakeCard::StatusFrame(relaysOn, timers, input));
    return frames;
}
