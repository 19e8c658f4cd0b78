#pragma once

#include "SavedConnection.h"
#include "SettingsLocation.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TRegistryIniFile;

// The five saved connections in the settings store, one key each under the program's key:
// VM201\Connections\1 to VM201\Connections\5, with the values Name, Host, Port (a 32-bit
// integer), OneRelay, Active, UserName, SavePwd and Pwd (the password protected as the main
// one is). A value follows the store's rules for its kind.

// "VM201\Connections\<number>", number 1 to 5, under the root key "Software\Vanterm\".
QString SavedConnectionSection(int number);

struct TSavedConnectionsLoad {
    TSavedConnections Connections;
    // One line for each value that could not be used and starts from its default (a value of
    // the wrong kind, text where a number belongs, a port outside 1 to 65535, a switch other
    // than 1 or 0, a saved password that does not open). Every other value is loaded.
    QStringList Problems;
    // Which of those values are written back with their defaults: the connection's number
    // (1 to 5) and the value's name.
    QList<QPair<int, QString>> Damaged;
};

// Never throws for a damaged value: a connection never stored gets the defaults.
TSavedConnectionsLoad LoadSavedConnections(TRegistryIniFile& store,
                                           const SettingsLocation& location);

// Writes each damaged value of a load (see TSavedConnectionsLoad) as the load's connections
// hold it, its default, so that a damaged value, once reported, is not reported again. A
// password of the wrong kind is stored empty (one that does not open is left: its key may be
// put right), a damaged "Save password" choice off without touching the password beside it. Throws
// the store's error; those written before it stay.
void WriteDamagedSavedConnectionValues(TRegistryIniFile& store, const TSavedConnectionsLoad& load);

// Writes the place and the options of all five connections (not their credentials). Throws
// the store's error when a value cannot be written; those written before it stay.
void SaveSavedConnections(TRegistryIniFile& store, const TSavedConnections& connections);

// Writes a connection's user name, "Save password" choice and password: protected when the
// choice is on, else the empty string. A password that cannot be protected is not stored (the
// empty string is) and the reason is returned; empty when all went well. Throws the store's
// error when a value cannot be written.
QString SaveSavedConnectionCredentials(TRegistryIniFile& store, int number,
                                       const TSavedConnection& connection,
                                       const SettingsLocation& location);
