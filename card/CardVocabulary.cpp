/*
 * Switch tables give a command's data length and turn pulse units into their frame letters and
 * back. Whether a status frame answers a command is derived from the length table, so a letter
 * missing there counts as unanswered.
 */
#include "CardVocabulary.h"

#include "Credentials.h"

std::optional<int> CommandDataLength(uint8_t command) {
    switch (command) {
    case CommandSwitchOn:
    case CommandSwitchOff:
    case CommandToggle:
    case CommandForce:
    case CommandEnableTimer:
    case CommandDisableTimer:
        return 1;
    case CommandPulse:
        return 3;
    case CommandRequestStatus:
        return 0;
    case CommandUsername:
    case CommandPassword:
        return CredentialFieldSize;
    default:
        return std::nullopt;
    }
}

bool AnsweredWithStatus(uint8_t command) {
    // A status request has length 0, so the test is has_value(), not the length itself.
    return command != CommandUsername && command != CommandPassword &&
           CommandDataLength(command).has_value();
}

uint8_t PulseUnitLetter(TVM201PulseUnit unit) {
    switch (unit) {
    case TVM201PulseUnit::puMinutes:
        return 'm';
    case TVM201PulseUnit::puHours:
        return 'h';
    case TVM201PulseUnit::puSeconds:
        break;
    }
    // Seconds end here, as does a value outside the enum.
    return 's';
}

std::optional<TVM201PulseUnit> PulseUnitOfLetter(uint8_t letter) {
    switch (letter) {
    case 's':
        return TVM201PulseUnit::puSeconds;
    case 'm':
        return TVM201PulseUnit::puMinutes;
    case 'h':
        return TVM201PulseUnit::puHours;
    // Case matters: 'm' is minutes, 'M' gives nothing.
    default:
        return std::nullopt;
    }
}
