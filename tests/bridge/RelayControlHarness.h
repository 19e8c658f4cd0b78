#pragma once

// The relay rules' test harness: a clock the test moves (ManualRelayClock) and a card played by
// the test, which records each command and reports what the card would, when the test says so.
#include "ManualRelayClock.h"
#include "RelayControl.h"

#include <QStringList>

#include <map>
#include <utility>

// The card's side: the commands as text ("on 1", "off 3", "pulse 2 28s") and the relays as
// the card would have them once it has carried out everything sent so far.
class PlayedCard {
public:
    RelayControl::CardCommands Commands() {
        RelayControl::CardCommands commands;
        commands.SwitchOn = [this](uint8_t mask) { Record("on", mask), Relays |= mask; };
        commands.SwitchOff = [this](uint8_t mask) { Record("off", mask), Relays &= ~mask; };
        commands.Toggle = [this](uint8_t mask) { Record("toggle", mask), Relays ^= mask; };
        commands.Pulse = [this](uint8_t mask, const PulseLength& pulse) {
            Record("pulse", mask, QStringLiteral(" ") + PulseLengthText(pulse));
            Relays |= mask;
        };
        return commands;
    }

    void Record(const char* what, uint8_t mask, const QString& rest = {}) {
        QStringList relays;
        for (int relay = 1; relay <= 8; ++relay) {
            if (mask & (1 << (relay - 1)))
                relays.append(QString::number(relay));
        }
        Sent.append(QStringLiteral("%1 %2%3").arg(QLatin1String(what), relays.join(','), rest));
    }

    QStringList Take() { return std::exchange(Sent, {}); }

    QStringList Sent;
    uint8_t Relays = 0;
    bool Input = false;
};
