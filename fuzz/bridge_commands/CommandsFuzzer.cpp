// Feeds what any MQTT client may publish to the bridge: a topic, a NUL, a payload. The topic
// must parse to a command topic exactly when writing that command's topic out again gives it
// back; every payload parser of the command topics is tried on the payload, and each must
// accept only what its grammar, written out independently here, accepts, giving back a value in
// its range. The payload as logged must stay one short printable line. Nothing may crash.
#include "BridgeConfig.h"
#include "Commands.h"
#include "CoverCommands.h"
#include "Topics.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <set>
#include <variant>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The words a payload may be, any case, blanks around them not counting.
bool IsOneOf(const QByteArray& payload, const std::set<QByteArray>& words) {
    return words.count(payload.trimmed().toUpper()) != 0;
}

// One to nine plain decimal digits, blanks around them not counting.
std::optional<long long> Decimal(const QByteArray& text) {
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    long long value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return value;
}

TopicScheme::CommandTopic RelayTopic(TopicScheme::CommandKind kind) {
    return {QStringLiteral("card"), kind, 3};
}

void CheckRelaySet(const QByteArray& payload) {
    const auto parsed = ParseCommand(RelayTopic(TopicScheme::CommandKind::RelaySet), payload);
    Check(std::holds_alternative<CardCommand>(parsed) == IsOneOf(payload, {"ON", "OFF", "TOGGLE"}));
    if (const auto* command = std::get_if<CardCommand>(&parsed))
        Check(command->Mask == 0x04);
}

void CheckRelayPulse(const QByteArray& payload) {
    const auto parsed = ParseCommand(RelayTopic(TopicScheme::CommandKind::RelayPulse), payload);
    const auto* command = std::get_if<CardCommand>(&parsed);
    if (!command)
        return;
    Check(command->What == CardCommand::Action::Pulse && command->Mask == 0x04);
    Check(command->PulseLength >= 1 && command->PulseLength <= MaximumPulseLength);
    // The length is the payload's number, its unit the letter after it (s when none).
    QByteArray word = payload.trimmed().toUpper();
    if (!word.isEmpty() && (word.back() == 'S' || word.back() == 'M' || word.back() == 'H'))
        word.chop(1);
    Check(Decimal(word) == command->PulseLength);
}

void CheckAllSet(const QByteArray& payload) {
    const auto parsed =
        ParseCommand({QStringLiteral("card"), TopicScheme::CommandKind::AllSet, 0}, payload);
    Check(std::holds_alternative<CardCommand>(parsed) == IsOneOf(payload, {"OFF"}));
}

void CheckCoverAction(const QByteArray& payload) {
    const auto parsed = ParseCoverAction(payload);
    Check(std::holds_alternative<RelayControl::CoverAction>(parsed) ==
          IsOneOf(payload, {"OPEN", "CLOSE", "STOP"}));
}

// A whole number 0 to 100, as a cover's position (and its tilt) is given.
void CheckPercent(const QByteArray& payload, const std::variant<int, QString>& parsed) {
    const std::optional<long long> number = Decimal(payload);
    Check(std::holds_alternative<int>(parsed) == (number && *number <= 100));
    if (const int* value = std::get_if<int>(&parsed))
        Check(*value == *number);
}

struct PayloadParser {
    const char* Name;
    void (*CheckPayload)(const QByteArray& payload);
};

// Every parser of a command topic's payload: one line each.
const PayloadParser PayloadParsers[] = {
    {"relay/N/set", CheckRelaySet},
    {"relay/N/pulse", CheckRelayPulse},
    {"all/set", CheckAllSet},
    {"cover/N/set", CheckCoverAction},
    {"cover/N/position/set",
     [](const QByteArray& payload) { CheckPercent(payload, ParseCoverPosition(payload)); }},
    {"cover/N/tilt/set",
     [](const QByteArray& payload) { CheckPercent(payload, ParseCoverTilt(payload)); }},
};

QString TopicOf(const TopicScheme& scheme, const TopicScheme::CommandTopic& command) {
    switch (command.Kind) {
    case TopicScheme::CommandKind::RelaySet:
        return scheme.RelaySet(command.Card, command.Relay);
    case TopicScheme::CommandKind::RelayPulse:
        return scheme.RelayPulse(command.Card, command.Relay);
    case TopicScheme::CommandKind::AllSet:
        return scheme.AllSet(command.Card);
    case TopicScheme::CommandKind::CoverSet:
        return scheme.CoverSet(command.Card, command.Relay);
    case TopicScheme::CommandKind::CoverPosition:
        return scheme.CoverPositionSet(command.Card, command.Relay);
    case TopicScheme::CommandKind::CoverTilt:
        return scheme.CoverTiltSet(command.Card, command.Relay);
    }
    return {};
}

void CheckTopic(const QString& topic) {
    const TopicScheme scheme(QStringLiteral("relvane"));
    if (const auto command = scheme.ParseCommandTopic(topic)) {
        Check(IsValidCardName(command->Card));
        Check(command->Kind == TopicScheme::CommandKind::AllSet
                  ? command->Relay == 0
                  : command->Relay >= 1 && command->Relay <= RelayCount);
        Check(TopicOf(scheme, *command) == topic);
    }
    if (const auto cover = scheme.ParseCoverPositionTopic(topic)) {
        Check(cover->second >= 1 && cover->second <= RelayCount);
        Check(scheme.CoverPosition(cover->first, cover->second) == topic);
    }
}

void CheckLogged(const QByteArray& payload) {
    const QString logged = PayloadForLog(payload);
    Check(logged.size() <= 200);
    for (const QChar character : logged)
        Check(character.unicode() >= 32 && character.unicode() < 127);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray topic = split < 0 ? input : input.left(split);
    const QByteArray payload = split < 0 ? QByteArray() : input.mid(split + 1);
    CheckTopic(QString::fromUtf8(topic));
    for (const PayloadParser& parser : PayloadParsers)
        parser.CheckPayload(payload);
    CheckLogged(payload);
    return 0;
}
