/*
 * Brings configured text and received frames into the same nine-byte form and compares them.
 */
#include "Credentials.h"

#include <algorithm>

CredentialField ToCredentialField(const QString& text) {
    CredentialField field{};
    const auto count = std::min<qsizetype>(text.size(), CredentialFieldSize);
    // 'bob' fills three bytes and leaves six zeros; a character such as U+0141 keeps only 0x41.
    for (qsizetype index = 0; index < count; ++index)
        field[static_cast<size_t>(index)] = static_cast<uint8_t>(text.at(index).unicode() & 0xFF);
    return field;
}

CredentialField CredentialFieldOf(const TVM201Packet& frame) {
    CredentialField field{};
    for (int index = 0; index < CredentialFieldSize; ++index)
        field[static_cast<size_t>(index)] = frame.GetData(index);
    return field;
}

bool Credentials::Match(const CredentialField& user, const CredentialField& password) const {
    // XOR sets a bit wherever two bytes differ and OR keeps it, so zero means that both fields
    // agree throughout.
    unsigned difference = 0;
    for (size_t index = 0; index < CredentialFieldSize; ++index) {
        difference |= static_cast<unsigned>(User[index] ^ user[index]);
        difference |= static_cast<unsigned>(Password[index] ^ password[index]);
    }
    return difference == 0;
}
