/*
 * Checks the words of a configuration and turns relay kinds into values and back into component
 * names. A value that does not pass comes back as false, an empty optional or an empty string,
 * with no reason given, so the caller has to test the result and report it. ParseRelayKind leans
 * on the command parser for a button's length; the other functions depend on nothing but their
 * argument.
 */
#include "BridgeConfig.h"

#include "Commands.h"

#include <QStringList>

constexpr int MaximumCardNameLength = 32;

bool IsValidCardName(QStringView name) {
    if (name.isEmpty() || name.size() > MaximumCardNameLength)
        return false;
    for (QChar character : name) {
        // Plain code ranges, not Qt's letter and digit tests, keep out accented letters and other
        // scripts' digits. Capitals are refused, not folded: "Garage" fails, "garage" passes.
        const char16_t code = character.unicode();
        const bool allowed = (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
                             code == '_' || code == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool IsValidTopicPrefix(const QString& prefix) {
    // A slash at either end would add an empty topic level; inner ones pass, as in "home/relays".
    if (prefix.isEmpty() || prefix.startsWith(QLatin1Char('/')) ||
        prefix.endsWith(QLatin1Char('/')))
        return false;
    for (QChar character : prefix) {
        // MQTT allows neither wildcard in a topic that is published to, and in a subscription they
        // would match other topics too.
        if (character == QLatin1Char('+') || character == QLatin1Char('#') || character.isNull())
            return false;
    }
    return true;
}

std::optional<RelayExposure> ParseRelayKind(const QString& text) {
    // " Button   5S " becomes "button" and "5s". Empty text still yields one word, an empty one,
    // which matches no kind below.
    const QStringList words = text.simplified().toLower().split(QLatin1Char(' '));
    static const std::pair<const char*, RelayExposure::Kind> plainKinds[] = {
        {"switch", RelayExposure::Kind::Switch}, {"light", RelayExposure::Kind::Light},
        {"fan", RelayExposure::Kind::Fan},       {"lock", RelayExposure::Kind::Lock},
        {"valve", RelayExposure::Kind::Valve},   {"siren", RelayExposure::Kind::Siren},
        {"none", RelayExposure::Kind::None}};
    RelayExposure exposure;
    // "button" is not in the table, so without a length it is refused here.
    if (words.size() == 1) {
        for (const auto& [word, kind] : plainKinds) {
            if (words[0] == QLatin1String(word)) {
                exposure.What = kind;
                return exposure;
            }
        }
        return std::nullopt;
    }
    if (words.size() != 2 || words[0] != QLatin1String("button"))
        return std::nullopt;
    // The same grammar as the pulse topic, so a press means what a published length means.
    const TopicScheme::CommandTopic pulseTopic{QString(), TopicScheme::CommandKind::RelayPulse, 1};
    // Only the parser's success counts: the command it makes is dropped, and the length is kept as
    // text, in lower case.
    if (!std::holds_alternative<CardCommand>(ParseCommand(pulseTopic, words[1].toUtf8())))
        return std::nullopt;
    exposure.What = RelayExposure::Kind::Button;
    exposure.PulseLength = words[1];
    return exposure;
}

// There is no default label, so a compiler can warn when a new kind has no case here. A button
// gives its component without the length.
QString RelayComponent(RelayExposure::Kind kind) {
    switch (kind) {
    case RelayExposure::Kind::Switch:
        return QStringLiteral("switch");
    case RelayExposure::Kind::Light:
        return QStringLiteral("light");
    case RelayExposure::Kind::Fan:
        return QStringLiteral("fan");
    case RelayExposure::Kind::Lock:
        return QStringLiteral("lock");
    case RelayExposure::Kind::Valve:
        return QStringLiteral("valve");
    case RelayExposure::Kind::Siren:
        return QStringLiteral("siren");
    case RelayExposure::Kind::Button:
        return QStringLiteral("button");
    case RelayExposure::Kind::None:
        break;
    }
    return {};
}

// The match is exact, case included: "garage_door" passes, "Garage_Door" does not. Empty text is
// false too, so a caller for whom empty means no class must test for that first.
bool IsBinarySensorClass(const QString& deviceClass) {
    static const char* const classes[] = {"battery",
                                          "battery_charging",
                                          "carbon_monoxide",
                                          "cold",
                                          "connectivity",
                                          "door",
                                          "garage_door",
                                          "gas",
                                          "heat",
                                          "light",
                                          "lock",
                                          "moisture",
                                          "motion",
                                          "moving",
                                          "occupancy",
                                          "opening",
                                          "plug",
                                          "power",
                                          "presence",
                                          "problem",
                                          "running",
                                          "safety",
                                          "smoke",
                                          "sound",
                                          "tamper",
                                          "update",
                                          "vibration",
                                          "window"};
    for (const char* known : classes) {
        if (deviceClass == QLatin1String(known))
            return true;
    }
    return false;
}
