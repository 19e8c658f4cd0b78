#pragma once

#include "Packet.h"

#include <QString>

#include <array>
#include <cstdint>

// The nine bytes of a sign-in frame ('U' or 'W'), zero-filled behind the text.
constexpr int CredentialFieldSize = 9;
using CredentialField = std::array<uint8_t, CredentialFieldSize>;

// The field as the client builds it: the low byte of each of the first nine UTF-16 units,
// no code page applied, zeros behind. Configured credentials are cut and padded the same way,
// so that whatever the client can send for them matches.
CredentialField ToCredentialField(const QString& text);

// Data bytes 0 to 8 of a sign-in frame; the caller has checked the frame is long enough.
CredentialField CredentialFieldOf(const TVM201Packet& frame);

struct Credentials {
    CredentialField User{};
    CredentialField Password{};

    // Compares every byte whatever the first difference, so the time taken tells nothing about
    // how much of a guess was right.
    bool Match(const CredentialField& user, const CredentialField& password) const;
};
