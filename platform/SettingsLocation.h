#pragma once

#include <QString>

// Where the current user's settings and private data live. Handed to every piece that stores
// something (the window, the placement component, the password protection), so tests can point
// them at a temporary folder.
struct SettingsLocation {
    // $XDG_CONFIG_HOME, else ~/.config: the settings store's files.
    QString ConfigDir;
    // $XDG_DATA_HOME, else ~/.local/share: the password protection key.
    QString DataDir;
    // "~" is $HOME, else the account's home directory; a folder stays empty when neither the
    // variable nor a home is known, and the stores then refuse to work rather than use "/".

    static SettingsLocation FromEnvironment();
};
