#pragma once

#include "Packet.h"

#include <array>
#include <cstdint>
#include <string_view>

// The nine bytes of a sign-in frame ('U' for the user name, 'W' for the password), zero-filled
// behind the text. The client that sends them and the simulated card that checks them both
// build them here, so that whatever a client can send for a configured text matches it.
constexpr int CredentialFieldSize = 9;
using CredentialField = std::array<uint8_t, CredentialFieldSize>;

// The low byte of each of the first nine UTF-16 units, no code page applied, zeros behind:
// what the card has always been sent.
CredentialField ToCredentialField(std::u16string_view text);

// Data bytes 0 to 8 of a sign-in frame; the caller has checked the frame is long enough.
CredentialField CredentialFieldOf(const TVM201Packet& frame);

// A sign-in frame of the command ('U' or 'W') carrying the field, not yet finalised.
TVM201Packet CredentialFrame(uint8_t command, const CredentialField& field);

struct Credentials {
    CredentialField User{};
    CredentialField Password{};

    // Compares every byte whatever the first difference, so the time taken tells nothing about
    // how much of a guess was right.
    bool Match(const CredentialField& user, const CredentialField& password) const;
};
