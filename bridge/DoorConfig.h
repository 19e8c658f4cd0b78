#pragma once

#include "BridgeConfig.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The values of a door's keys, read on their own; an error is a sentence for the log, without
// the key.

// "5 pulse 1s" (the relay and its press) or "5 pulse 1s 15s" (and the door's travel time),
// already split into words.
std::variant<CoverConfig, QString> ParsePulseCover(int number, const QStringList& words);
// "cycle", "reverse-closing" or "reverse", for coverN-press.
std::optional<CoverConfig::Presses> ParseDoorPresses(const QString& text);
