#pragma once

#include "SettingsLocation.h"
#include "VM201.h"

#include <QString>
#include <QStringList>

class TRegistryIniFile;

// The main window's stored settings as a plain record: what the window loads when it is
// created and saves when it closes. The defaults are the window's state when it is built.
struct TMainSettings {
    QString Host = QStringLiteral("127.0.0.1");
    // As typed: the store keeps a number, and a text that is none fails only when saved.
    QString Port = QString::number(TVM201::DefaultPort);
    bool AutoConnect = false;
    bool OneRelay = false;
    QString Username;
    bool SavePassword = false;
    // Read only when SavePassword was stored; written protected, or empty when it is not saved.
    QString Password;
    bool AutoReconnect = false;
    // The saved connection in use (1 to 5), 0 for a host typed by the user: a start that
    // connects at once signs in as that card.
    int ConnectionInUse = 0;
};

// What a load could not use.
struct TMainSettingsProblems {
    // Why a protected password could not be opened (the password is then left empty).
    QString Password;
    // One line per value that is text where a number belongs, or a number out of its range;
    // each starts from its default.
    QStringList DamagedValues;
    // The names of those values, for writing their defaults back.
    QStringList DamagedNames;
};

// Reads the record from the store value by value, in the order the values were added to the
// program. A value of a kind that cannot be read throws and stops the load there: the values
// read until then are in settings already, the rest keep what settings held. A damaged number
// or switch is noted in problems and keeps what settings held.
void ReadMainSettings(TRegistryIniFile& store, const SettingsLocation& location,
                      TMainSettings& settings, TMainSettingsProblems& problems);

// Writes the values named (damaged ones, see TMainSettingsProblems) as the record holds them,
// so that a damaged value, once reported, is stored with its default. Throws the store's error.
void WriteMainSettingsValues(TRegistryIniFile& store, const TMainSettings& settings,
                             const QStringList& names);

// Writes the record; a port that is no integer throws after the host was written. Returns why
// the password could not be protected (it is then stored empty and everything else is saved),
// or "".
QString WriteMainSettings(TRegistryIniFile& store, const SettingsLocation& location,
                          const TMainSettings& settings);
