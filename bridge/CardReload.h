#pragma once

#include "BridgeConfig.h"
#include "BridgePasswords.h"
#include "CardLink.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

using CardLinks = std::vector<std::unique_ptr<CardLink>>;
using CardLinkFactory = std::function<std::unique_ptr<CardLink>(const CardConfig& card)>;

struct CardReloadResult {
    // Made anew (added or restarted), not started yet.
    QList<CardLink*> Started;
    int Added = 0;
    int Restarted = 0;
    int Removed = 0;
    // Kept, with only how Home Assistant shows them changed.
    int ShownDifferently = 0;
    int Unchanged = 0;
};

// Takes a new configuration's cards into the running ones: a card reached the same way with the
// same password keeps its connection (its new look applied), a changed one is made anew, a
// removed one publishes offline and stops. The order is the new configuration's.
CardReloadResult ReloadCards(CardLinks& cards, const std::vector<CardConfig>& configured,
                             const BridgePasswords& passwords, const CardLinkFactory& make,
                             const LogLine& log);
