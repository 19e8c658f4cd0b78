#pragma once

#include <QString>

// What a card is signed in with, and whether the password is kept in the settings store.
struct TSignInCredentials {
    QString UserName;
    bool SavePassword = false;
    QString Password;

    bool operator==(const TSignInCredentials&) const = default;
};
