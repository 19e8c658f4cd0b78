#include "FrameText.h"

namespace {

constexpr uint8_t CommandPassword = 'W';

} // namespace

QString FrameForLog(const TVM201Packet& packet) {
    if (packet.Command() != CommandPassword || packet.Size() < MinimumFrameSize)
        return QString::fromStdString(packet.ToString()).trimmed();
    // Start byte, length and command stay readable; the data and the checksum do not.
    QString text;
    for (int index = 0; index < packet.Size(); ++index) {
        const bool hidden = index >= 3 && index < packet.Size() - 1;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += hidden
                    ? QStringLiteral("**")
                    : QStringLiteral("%1")
                          .arg(packet.RawData[static_cast<size_t>(index)], 2, 16, QLatin1Char('0'))
                          .toUpper();
    }
    return text;
}
