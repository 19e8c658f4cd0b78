#pragma once

#include "BridgeConfig.h"

#include <QString>
#include <QStringList>

#include <variant>

struct BridgeHelpRequest {};
struct BridgeVersionRequest {};
// --check: the configuration is to be read and checked, nothing started.
struct BridgeCheckRequest {
    BridgeConfig Config;
};
using ParsedBridgeCommandLine =
    std::variant<BridgeConfig, BridgeHelpRequest, BridgeVersionRequest, BridgeCheckRequest>;

// The command line (arguments[0] is the program) over the configuration file it names: what
// the command line gives wins. Throws Exception with one line for the user on any mistake
// in either; the password files are only named here, not read.
ParsedBridgeCommandLine ParseBridgeCommandLine(const QStringList& arguments);

// The --help text.
QString BridgeHelpText();
