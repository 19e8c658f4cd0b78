/*
 * Translates the payload of a relay command topic into a CardCommand, or into a text saying why it
 * is none. The topic's kind picks the rule for the payload; PayloadForLog separately makes any
 * payload printable.
 */
#include "Commands.h"

#include "CardVocabulary.h"
#include "PulseLength.h"
#include "RelayNumbers.h"

namespace {

constexpr int LoggedPayloadBytes = 40;

// Expects the word trimmed and in upper case, as ParseCommand prepares it.
std::variant<CardCommand, QString> SetCommand(int relay, const QByteArray& word) {
    CardCommand command;
    command.Mask = RelayBit(relay);
    if (word == "ON")
        command.What = CardCommand::Action::SwitchOn;
    else if (word == "OFF")
        command.What = CardCommand::Action::SwitchOff;
    else if (word == "TOGGLE")
        command.What = CardCommand::Action::Toggle;
    else
        return QStringLiteral("not ON, OFF or TOGGLE");
    return command;
}

std::variant<CardCommand, QString> PulseCommand(int relay, const QByteArray& word) {
    const std::optional<PulseLength> pulse = ParsePulseLength(QString::fromLatin1(word));
    if (!pulse)
        return QStringLiteral("not a pulse length 1 to 255 with s, m or h");
    CardCommand command;
    command.What = CardCommand::Action::Pulse;
    command.Mask = RelayBit(relay);
    command.PulseLength = pulse->Length;
    command.PulseUnit = pulse->Unit;
    return command;
}

} // namespace

std::variant<CardCommand, QString> ParseCommand(const TopicScheme::CommandTopic& topic,
                                                const QByteArray& payload) {
    // " on\n" becomes "ON". Pulse lengths are raised too, so "5m" reaches ParsePulseLength as
    // "5M".
    const QByteArray word = payload.trimmed().toUpper();
    switch (topic.Kind) {
    case TopicScheme::CommandKind::RelaySet:
        return SetCommand(topic.Relay, word);
    case TopicScheme::CommandKind::RelayPulse:
        return PulseCommand(topic.Relay, word);
    case TopicScheme::CommandKind::AllSet:
        // Leaves the switch for the code below it, where OFF is the one word accepted: all relays
        // can be switched off together, but not on.
        break;
    case TopicScheme::CommandKind::CoverSet:
    case TopicScheme::CommandKind::CoverPosition:
    case TopicScheme::CommandKind::CoverTilt:
        return QStringLiteral("a cover's command, not a relay's");
    }
    if (word != "OFF")
        return QStringLiteral("not OFF");
    CardCommand command;
    command.What = CardCommand::Action::SwitchOff;
    command.Mask = AllRelays;
    return command;
}

QString PayloadForLog(const QByteArray& payload) {
    QString text = QStringLiteral("'");
    for (qsizetype index = 0; index < payload.size() && index < LoggedPayloadBytes; ++index) {
        const auto byte = static_cast<unsigned char>(payload[index]);
        // Backslash and quote are escaped as well, so the closing quote and each \x stay
        // unambiguous. A line feed becomes \x0a and cannot split the log line.
        if (byte >= 32 && byte < 127 && byte != '\\' && byte != '\'')
            text += QLatin1Char(static_cast<char>(byte));
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    text += QLatin1Char('\'');
    // Gives the full size when bytes were cut: 50 bytes show the first 40 and " (50 bytes)".
    if (payload.size() > LoggedPayloadBytes)
        text += QStringLiteral(" (%1 bytes)").arg(payload.size());
    return text;
}
