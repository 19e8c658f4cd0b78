#include "HexFrames.h"

#include "FakeCard.h"
#include "Parser.h"

#include <stdexcept>

TVM201Packet PacketFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
    TVM201Parser parser;
    parser.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()),
                static_cast<int>(bytes.size()));
    auto packet = parser.Next();
    if (!packet)
        throw std::invalid_argument(std::string("not a valid frame: ") + hex);
    return *packet;
}

QByteArray BytesOf(const TVM201Packet& packet) {
    return QByteArray(reinterpret_cast<const char*>(packet.RawData.data()), packet.Size());
}

QList<QByteArray> DefaultGreeting(int relaysOn, int timers, int input) {
    QList<QByteArray> frames;
    for (int number = 1; number <= 8; ++number)
        frames.append(FakeCard::NameFrame(number, "Relay " + QByteArray::number(number)));
    frames.append(FakeCard::NameFrame(9, "Input"));
    frames.append(FakeCard::StatusFrame(relaysOn, timers, input));
    return frames;
}
