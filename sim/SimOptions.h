#pragma once

#include "CardChoices.h"
#include "CardVocabulary.h"
#include "CredentialText.h"
#include "FaultOptions.h"
#include "PasswordFile.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

constexpr quint16 DefaultCardPort = 9760;

struct SimOptions {
    QHostAddress ListenAddress{QHostAddress::LocalHost};
    quint16 Port = DefaultCardPort;
    std::optional<Credentials> SignIn;
    // Names given on the command line, as wire bytes; the card's defaults for the others.
    std::array<std::optional<std::string>, RelayCount> RelayNames;
    std::optional<std::string> InputName;
    FaultOptions Faults;
    CardChoices Choices;
    bool Verbose = false;
};

enum class SimAction { Run, ShowHelp, ShowVersion };

struct ParsedSimOptions {
    SimAction Action = SimAction::Run;
    SimOptions Options;
};

// Reads the command line (arguments[0] is the program). Throws Exception with a message for
// the user on a usage error. Reads the password file when --user is given ("-": the first line
// of standard input, the lines behind it left for the console), waiting at most PasswordWait
// for it; warn gets the warning about a file that others can read.
ParsedSimOptions ParseSimOptions(const QStringList& arguments, const PasswordWarning& warn = {});

// The --help text.
QString SimHelpText();

// A text as name bytes on the wire: the low byte of each UTF-16 unit, as the client sends its
// sign-in texts.
std::string ToWireBytes(const QString& text);
