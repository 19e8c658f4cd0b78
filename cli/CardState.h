#pragma once

#include "CardVocabulary.h"

#include <QString>

#include <array>

class TVM201;

// The card's relays and input as the last status frame reported them, with their names.
struct CardState {
    struct Relay {
        QString Name;
        bool On = false;
        bool Timer = false;
    };
    std::array<Relay, RelayCount> Relays;
    QString InputName;
    bool InputOn = false;

    static CardState Of(const TVM201& card);

    // The switching states alone: what watch reports changes of. Names are not part of it.
    bool SameStates(const CardState& other) const;
};

// One line per relay and one for the input, for people:
//   relay 1  on   timer  Lamp
//   relay 2  off  -      Relay 2
//   input    off  -      Door
QString StateAsTable(const CardState& state);

// One line, for watch: "on: 1 8  timer: 1  input: off", "-" where no relay is on or timed.
QString StateAsLine(const CardState& state);

// One compact JSON object on one line:
//   {"relays":[{"number":1,"name":"Lamp","on":true,"timer":false},...],
//    "input":{"name":"Door","on":false}}
// With an event (watch --reconnect's "connected"), it also has "event":"connected".
QString StateAsJson(const CardState& state, const QString& event = QString());

// An event without a state, on one line: {"event":"disconnected","reason":"..."}.
QString ReasonAsJson(const QString& event, const QString& reason);
