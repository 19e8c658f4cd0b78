/*
 * Reads the values of a door's keys, stopping at the first word that does not fit, so an error
 * names one thing to correct. ParsePulseCover checks relay, press and travel time in that order
 * and hands back either a filled CoverConfig or the sentence for the log; ParseDoorPresses reads
 * the press rule by itself.
 */
#include "DoorConfig.h"

#include "PlainNumber.h"
#include "RelayRules.h"

std::variant<CoverConfig, QString> ParsePulseCover(int number, const QStringList& words) {
    if (words.size() != 3 && words.size() != 4)
        return QStringLiteral("must be 'RELAY pulse PRESS' or 'RELAY pulse PRESS TRAVEL' (the "
                              "relay, its press and the door's travel time from one end to the "
                              "other, as '5 pulse 1s 15s')");
    const std::optional<int> relay = PlainDecimalInRange(words[0], 1, RelayCount);
    if (!relay)
        return QStringLiteral("'%1' is no relay 1 to 8").arg(words[0]);
    const std::optional<PulseLength> press = ParsePulseLength(words[2]);
    if (!press)
        return QStringLiteral("'%1' is no press length 1 to 255 with s, m or h").arg(words[2]);
    CoverConfig cover;
    cover.Number = number;
    cover.OpenRelay = *relay;
    cover.Length = *press;
    // Travel stays unset, which DoorOpener takes as one press for each command, with no estimate
    // of the movement.
    if (words.size() == 3)
        return cover;
    const std::optional<PulseLength> travel = ParsePulseLength(words[3]);
    if (!travel)
        return QStringLiteral("'%1' is no travel time 1 to 255 with s, m or h").arg(words[3]);
    // The parser takes up to 255 of a unit, so '2h' gets this far and is refused here.
    if (PulseSeconds(*travel) > MaximumCoverTravelSeconds)
        return QStringLiteral("a travel time is at most 60m");
    // The door is taken to move for the travel time from the press on.
    if (PulseSeconds(*travel) <= PulseSeconds(*press))
        return QStringLiteral("the travel time %1 must be longer than the press %2")
            .arg(words[3], words[2]);
    cover.Travel = travel;
    return cover;
}

std::optional<CoverConfig::Presses> ParseDoorPresses(const QString& text) {
    // Case and outer spaces do not matter: ' Reverse ' reads as 'reverse'.
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("cycle"))
        return CoverConfig::Presses::Cycle;
    if (word == QLatin1String("reverse-closing"))
        return CoverConfig::Presses::ReverseClosing;
    if (word == QLatin1String("reverse"))
        return CoverConfig::Presses::Reverse;
    return std::nullopt;
}
