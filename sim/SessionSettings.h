#pragma once

#include "CardChoices.h"
#include "CredentialText.h"
#include "FaultOptions.h"

#include <functional>
#include <optional>
#include <string>

// Where the verbose log goes; an empty sink logs nothing.
using LogSink = std::function<void(const std::string& line)>;

struct SessionSettings {
    // Set: a client signs in before it may talk to the card.
    std::optional<Credentials> SignIn;
    FaultOptions Faults;
    // What the card does where the protocol leaves it a choice.
    CardChoices Choices;
    LogSink Log;
};
