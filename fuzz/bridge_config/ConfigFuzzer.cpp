// Feeds arbitrary bytes to the bridge's configuration reader, as `--check` and a start read a
// file. A mistake must be one line naming the file and a line the text has; what is accepted
// must hold the rules the reader promises: valid card names, covers on relays 1 to 8 that no
// other cover, interlock group, auto-off or kind of its own touches, disjoint interlock groups,
// travel times within the limit. Nothing may crash.
#include "BridgeConfig.h"
#include "ConfigFile.h"
#include "Exceptions.h"
#include "RelayNumbers.h"
#include "RelayRules.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckMistake(const QString& message, const QByteArray& text) {
    const QString head = QStringLiteral("fuzz.conf:");
    Check(message.startsWith(head));
    const qsizetype colon = message.indexOf(QLatin1Char(':'), head.size());
    Check(colon > head.size());
    bool number = false;
    const int line = message.mid(head.size(), colon - head.size()).toInt(&number);
    Check(number && line >= 1 && line <= text.count('\n') + 1);
    Check(!message.contains(QLatin1Char('\n')));
}

void CheckCard(const CardConfig& card) {
    Check(IsValidCardName(card.Name));
    uint8_t covered = 0;
    for (const CoverConfig& cover : card.Covers) {
        Check(cover.Number >= 1 && cover.Number <= RelayCount);
        Check(cover.OpenRelay >= 1 && cover.OpenRelay <= RelayCount);
        Check(cover.IsPulse() || (cover.CloseRelay >= 1 && cover.CloseRelay <= RelayCount &&
                                  cover.CloseRelay != cover.OpenRelay));
        Check(cover.IsPulse() || PulseSeconds(cover.Length) <= MaximumCoverTravelSeconds);
        Check((covered & cover.RelayMask()) == 0);
        covered |= cover.RelayMask();
    }
    uint8_t grouped = 0;
    for (const uint8_t group : card.Interlocks) {
        Check((grouped & group) == 0 && (covered & group) == 0);
        grouped |= group;
    }
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if ((covered & RelayBit(relay)) == 0)
            continue;
        Check(!card.AutoOff[static_cast<size_t>(relay - 1)]);
        Check(card.Relays[static_cast<size_t>(relay - 1)].What == RelayExposure::Kind::Switch);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    BridgeConfig config;
    try {
        ParseConfigText(text, QStringLiteral("fuzz.conf"), config);
    } catch (const Exception& error) {
        CheckMistake(QString::fromStdString(error.Message()), text);
        return 0;
    }
    Check(IsValidTopicPrefix(config.Prefix) && IsValidTopicPrefix(config.DiscoveryPrefix));
    for (const CardConfig& card : config.Cards)
        CheckCard(card);
    return 0;
}
