#pragma once

#include "BridgeConfig.h"

#include <QByteArray>
#include <QString>

// The configuration file, INI style:
//
//   [broker]                 host, port, user, password-file, cafile, prefix,
//                            discovery-prefix, discovery (yes or no)
//   [card NAME]              host, port, user, password-file; one section per card, and how
//                            Home Assistant shows it: name, area, relayN = KIND,
//                            relayN-name = TEXT, input = DEVICE CLASS
//
// "key = value" lines; blank lines and lines starting with '#' or ';' are skipped, and a '#'
// after white space starts a comment to the end of the line. Relative
// file names count from the configuration file's folder. Every mistake throws Exception
// with "FILE:LINE: what is wrong", so the user can go straight to it.
void ReadConfigFile(const QString& fileName, BridgeConfig& config);

// The same on text already read; fileName is for the messages and the relative names.
void ParseConfigText(const QByteArray& text, const QString& fileName, BridgeConfig& config);
