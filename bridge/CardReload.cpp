/*
 * Matches the running cards to a new configuration by name and sorts each into kept, restarted,
 * added or removed. Links that are kept or stopped leave an empty pointer in the old list, so
 * whatever is still there after the first loop has been removed. New links are returned unstarted,
 * for the caller to start.
 */
#include "CardReload.h"

#include <algorithm>

namespace {

// Whether two configurations of a card reach it the same way: then a reload keeps its
// connection.
bool SameConnection(const CardConfig& left, const CardConfig& right) {
    return left.Host == right.Host && left.Port == right.Port && left.User == right.User &&
           left.PasswordFile == right.PasswordFile;
}

void StopCard(std::unique_ptr<CardLink>& link) {
    link->PublishOffline();
    link->Stop();
    link.reset();
}

} // namespace

CardReloadResult ReloadCards(CardLinks& cards, const std::vector<CardConfig>& configured,
                             const BridgePasswords& passwords, const CardLinkFactory& make,
                             const LogLine& log) {
    CardReloadResult result;
    CardLinks kept;
    for (const CardConfig& card : configured) {
        const QString password = passwords.Cards.value(card.Name);
        auto old = std::find_if(cards.begin(), cards.end(), [&](const auto& link) {
            return link && link->Name() == card.Name;
        });
        if (old != cards.end() && (*old)->Password() == password &&
            SameConnection((*old)->Config(), card)) {
            // Only how Home Assistant shows it changed, if anything: the connection stays.
            if (!((*old)->Config() == card)) {
                ++result.ShownDifferently;
                (*old)->SetConfig(card);
            }
            kept.push_back(std::move(*old));
            continue;
        }
        // The old link says offline and is destroyed before its successor is made, so its last
        // messages cannot land on top of the new link's on the same topics.
        if (old != cards.end()) {
            ++result.Restarted;
            StopCard(*old);
        } else {
            ++result.Added;
        }
        kept.push_back(make(card));
        result.Started.append(kept.back().get());
    }
    for (auto& link : cards) {
        if (!link)
            continue;
        ++result.Removed;
        log(QStringLiteral("card %1: removed from the configuration").arg(link->Name()));
        StopCard(link);
    }
    cards = std::move(kept);
    // What remains after the other counts: of 5 cards with 1 added, 1 restarted and 1 shown
    // differently, 2 are unchanged.
    result.Unchanged =
        static_cast<int>(cards.size()) - result.Added - result.Restarted - result.ShownDifferently;
    return result;
}
