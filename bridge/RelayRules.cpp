/*
 * Reads the configuration values that describe a card's interlocks, covers, tilt and restore, and
 * checks them against each other. Each parser sees one value alone and returns either the result
 * or the reason it is wrong, stopping at the first mistake. RelayRulesConflict then looks at the
 * filled CardConfig as a whole, for what no single value can show. The masks and groups computed
 * here are what the interlock later works with; nothing here keeps state between calls.
 */
#include "RelayRules.h"

#include "DoorConfig.h"
#include "PlainNumber.h"
#include "RelayNumbers.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Nothing for a word that is no plain number as well as for one out of range; CoverRelayMissing
// tells the two apart.
std::optional<int> RelayNumber(const QString& word) {
    return PlainDecimalInRange(word, 1, RelayCount);
}

} // namespace

// A pulse cover has one relay, so CloseRelay is left out: RelayBit of 0 would shift by a negative
// count. Cover '1 2 25s' gives 0b00000011, '5 pulse 1s' gives 0b00010000.
uint8_t CoverConfig::RelayMask() const {
    return static_cast<uint8_t>(RelayBit(OpenRelay) | (IsPulse() ? 0 : RelayBit(CloseRelay)));
}

// Each two-relay cover adds its own pair to the configured groups, so its motor is never driven
// both ways. Groups '3 4' with a cover on 1 and 2 give 0b1100 and 0b0011.
std::vector<uint8_t> CardConfig::InterlockGroups() const {
    std::vector<uint8_t> groups = Interlocks;
    for (const CoverConfig& cover : Covers) {
        if (!cover.IsPulse())
            groups.push_back(cover.RelayMask());
    }
    return groups;
}

uint8_t CardConfig::CoverRelays() const {
    uint8_t mask = 0;
    for (const CoverConfig& cover : Covers)
        mask |= cover.RelayMask();
    return mask;
}

// Seconds leave the switch and are returned as they are; 2m gives 120 and 1h gives 3600.
int PulseSeconds(const PulseLength& pulse) {
    switch (pulse.Unit) {
    case TVM201PulseUnit::puSeconds:
        break;
    case TVM201PulseUnit::puMinutes:
        return pulse.Length * 60;
    case TVM201PulseUnit::puHours:
        return pulse.Length * 3600;
    }
    return pulse.Length;
}

// '1 2, 3 4' gives 0b0011 and 0b1100. An empty text or a trailing comma leaves a group without
// words, which is refused by the size check.
std::variant<std::vector<uint8_t>, QString> ParseInterlocks(const QString& text) {
    std::vector<uint8_t> groups;
    uint8_t seen = 0;
    for (const QString& groupText : text.split(QLatin1Char(','))) {
        const QStringList words =
            groupText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        uint8_t group = 0;
        for (const QString& word : words) {
            const std::optional<int> relay = RelayNumber(word);
            if (!relay)
                return QStringLiteral("'%1' is no relay 1 to 8").arg(word);
            // Asked before seen, which holds this group's relays too: the other way round, '1 1'
            // would be reported as a relay in more than one group.
            if (group & RelayBit(*relay))
                return QStringLiteral("relay %1 is given twice in one group").arg(*relay);
            if (seen & RelayBit(*relay))
                return QStringLiteral("relay %1 is in more than one group").arg(*relay);
            seen |= RelayBit(*relay);
            group |= RelayBit(*relay);
        }
        // Repeated relays were refused above, so the number of words is the number of relays in
        // the group. One relay alone has nothing to be interlocked with.
        if (words.size() < 2)
            return QStringLiteral("each group needs two relays or more, separated by blanks, and "
                                  "the groups commas ('1 2, 3 4')");
        groups.push_back(group);
    }
    return groups;
}

// simplified() leaves single blanks between the words, so the split gives no empty ones, save one
// for an empty text, which ends at the usage message.
std::variant<CoverConfig, QString> ParseCover(int number, const QString& text) {
    const QStringList words = text.simplified().toLower().split(QLatin1Char(' '));
    // The second word decides the form; the rest below may take it for a relay number.
    if (words.size() >= 2 && words[1] == QLatin1String("pulse"))
        return ParsePulseCover(number, words);
    const QString usage = QStringLiteral("must be 'OPEN CLOSE TRAVEL' (two relays and the time "
                                         "from one end to the other, as '1 2 25s', and the "
                                         "closing time after it where it differs, as "
                                         "'1 2 25s 22s') or 'RELAY pulse PRESS [TRAVEL]' (as "
                                         "'5 pulse 1s 15s')");
    if (words.size() != 3 && words.size() != 4)
        return usage;
    CoverConfig cover;
    cover.Number = number;
    const std::optional<int> first = RelayNumber(words[0]);
    const std::optional<PulseLength> length = ParsePulseLength(words[2]);
    if (!first)
        return QStringLiteral("'%1' is no relay 1 to 8").arg(words[0]);
    if (!length)
        return QStringLiteral("'%1' is no length 1 to 255 with s, m or h").arg(words[2]);
    cover.OpenRelay = *first;
    cover.Length = *length;
    const std::optional<int> second = RelayNumber(words[1]);
    // A second word that is neither a relay nor 'pulse' could belong to either form, so the answer
    // is the whole usage and not a complaint about a relay.
    if (!second)
        return usage;
    // With one relay for both directions the mask would hold a single bit, and the interlock group
    // no partner to wait for.
    if (*second == *first)
        return QStringLiteral("the relay that opens and the one that closes must differ");
    // The length alone may be valid and still too long as a travel: 60m and 1h are 3600 seconds
    // and pass, 61m and 2h do not.
    if (PulseSeconds(*length) > MaximumCoverTravelSeconds)
        return QStringLiteral("a travel time is at most 60m");
    if (words.size() == 4) {
        const std::optional<PulseLength> closing = ParsePulseLength(words[3]);
        if (!closing)
            return QStringLiteral("'%1' is no length 1 to 255 with s, m or h").arg(words[3]);
        if (PulseSeconds(*closing) > MaximumCoverTravelSeconds)
            return QStringLiteral("a travel time is at most 60m");
        // Set only when a fourth word is given; otherwise CloseLength keeps its default, and
        // Length is the time stated for both directions.
        cover.CloseLength = *closing;
    }
    cover.CloseRelay = *second;
    return cover;
}

// Returns milliseconds, more than 0 and at most MaximumTiltMs; the error quotes the text as it was
// written, before trimming.
std::variant<int, QString> ParseTiltLength(const QString& text) {
    const QString word = text.trimmed().toLower();
    const QString error =
        QStringLiteral("'%1' is no tilt time: seconds up to 60 with 's', as '1.5s'").arg(text);
    // Digits, at most one point with up to three digits after it, and 's': no signs, no
    // exponents, nothing a locale reads differently.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2})(?:\\.([0-9]{1,3}))?s$"));
    const QRegularExpressionMatch match = form.match(word);
    if (!match.hasMatch())
        return error;
    // Padded on the right, so the digits count as thousandths: '1.5s' gives '500' and 1500 ms,
    // '1.05s' gives '050' and 1050 ms. Without a fraction it is '000', so '2s' gives 2000.
    const QString fraction = match.captured(2).leftJustified(3, QLatin1Char('0'));
    const int milliseconds = match.captured(1).toInt() * 1000 + fraction.toInt();
    // The form lets through 0 to 99.999 seconds, so both ends are checked here: '0s' and '60.001s'
    // are refused, '60s' passes.
    if (milliseconds <= 0 || milliseconds > MaximumTiltMs)
        return error;
    return milliseconds;
}

// Compares exactly, so 'Garage' is not found: the caller has to pass lower case.
bool IsCoverClass(const QString& deviceClass) {
    static const QStringList classes{QStringLiteral("awning"),  QStringLiteral("blind"),
                                     QStringLiteral("curtain"), QStringLiteral("damper"),
                                     QStringLiteral("door"),    QStringLiteral("garage"),
                                     QStringLiteral("gate"),    QStringLiteral("shade"),
                                     QStringLiteral("shutter"), QStringLiteral("window")};
    return classes.contains(deviceClass);
}

// Case and extra blanks do not matter, but both words are needed; a plain 'on' gives nothing.
std::optional<CoverConfig::ClosedInput> ParseClosedInput(const QString& text) {
    const QString words = text.simplified().toLower();
    if (words == QLatin1String("input on"))
        return CoverConfig::ClosedInput::On;
    if (words == QLatin1String("input off"))
        return CoverConfig::ClosedInput::Off;
    return std::nullopt;
}

std::optional<bool> ParseRestore(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("last"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// For '8 9 10s' relay 8 passes and 9 is reported; for '5 pulse 1s' only the 5 is looked at, as the
// next word is no relay.
QString CoverRelayMissing(const QString& text) {
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    // The relays come first: one, or two unless the second word says pulse.
    const qsizetype relays =
        words.size() > 1 && words[1].compare(QLatin1String("pulse"), Qt::CaseInsensitive) != 0 ? 2
                                                                                               : 1;
    for (qsizetype index = 0; index < std::min(relays, words.size()); ++index) {
        // The wide range picks out words that are numbers at all, 0 included. A word such as 'x'
        // or a number above 999999 is passed over here and left to ParseCover's messages.
        const std::optional<int> number = PlainDecimalInRange(words[index], 0, 999999);
        if (number && !RelayNumber(words[index]))
            return QStringLiteral("relay %1 does not exist: a card has relays 1 to %2")
                .arg(*number)
                .arg(RelayCount);
    }
    return {};
}

// The first cover that uses the relay is named; RelayRulesConflict refuses a card where two covers
// share one.
QString RelayKindOnCover(const CardConfig& card, int relay) {
    for (const CoverConfig& cover : card.Covers) {
        if (cover.RelayMask() & RelayBit(relay))
            return QStringLiteral("relay %1 drives cover%2, which Home Assistant shows as a "
                                  "cover: 'relay%1' gives it no kind; leave the key out")
                .arg(relay)
                .arg(cover.Number);
    }
    return {};
}

// The covers come first, because the checks of the groups and auto-offs need the complete set of
// covered relays. Only the first conflict is returned.
QString RelayRulesConflict(const CardConfig& card) {
    uint8_t covered = 0;
    for (const CoverConfig& cover : card.Covers) {
        // Tested before this cover's relays are added, or each cover would clash with itself.
        // Covers on 1 2 and on 2 3 give 0b011 & 0b110, which is relay 2.
        if (covered & cover.RelayMask())
            return QStringLiteral("relay %1 drives two covers")
                .arg(RelayList(covered & cover.RelayMask(), u" "));
        covered |= cover.RelayMask();
        if (cover.IsPulse() && cover.TiltMs > 0)
            return QStringLiteral("cover%1-tilt is for a two-relay cover: a press has no tilt")
                .arg(cover.Number);
        if (!cover.IsPulse() && cover.Closed != CoverConfig::ClosedInput::Unknown)
            return QStringLiteral("cover%1-closed is for a pulse cover; a two-relay cover knows "
                                  "its position from its travel time")
                .arg(cover.Number);
    }
    // InterlockGroups adds each two-relay cover's pair itself, so a configured group may hold no
    // relay of a cover, a pulse cover's included.
    for (uint8_t group : card.Interlocks) {
        if (covered & group)
            return QStringLiteral("relay %1 drives a cover, whose relays are interlocked by "
                                  "themselves: leave it out of the interlock groups")
                .arg(RelayList(covered & group, u" "));
    }
    for (int relay = 1; relay <= RelayCount; ++relay) {
        // AutoOff counts from 0 and relays from 1: relay 1 has the entry 0.
        if (card.AutoOff[static_cast<size_t>(relay - 1)] && (covered & RelayBit(relay)))
            return QStringLiteral("relay %1 drives a cover, which times its relays itself: it "
                                  "takes no auto-off")
                .arg(relay);
    }
    return {};
}
