/*
 * Converts text and sign-in frames to fixed nine-byte fields and back, and compares two pairs of
 * fields. Text is cut or zero-filled to nine bytes, so Match needs no lengths.
 */
#include "Credentials.h"

#include <algorithm>

CredentialField ToCredentialField(std::u16string_view text) {
    CredentialField field{};
    const size_t count = std::min<size_t>(text.size(), CredentialFieldSize);
    // Only the low byte survives: U+0141 becomes 0x41, the same as 'A'.
    for (size_t index = 0; index < count; ++index)
        field[index] = static_cast<uint8_t>(text[index] & 0xFF);
    return field;
}

CredentialField CredentialFieldOf(const TVM201Packet& frame) {
    CredentialField field{};
    for (int index = 0; index < CredentialFieldSize; ++index)
        field[static_cast<size_t>(index)] = frame.GetData(index);
    return field;
}

TVM201Packet CredentialFrame(uint8_t command, const CredentialField& field) {
    TVM201Packet packet;
    // 5 + 9 = 14 goes into LEN, which Finalize later needs to place the checksum.
    packet.SetSize(FrameOverhead + CredentialFieldSize);
    packet.SetCommand(command);
    for (int index = 0; index < CredentialFieldSize; ++index)
        packet.SetData(index, field[static_cast<size_t>(index)]);
    return packet;
}

bool Credentials::Match(const CredentialField& user, const CredentialField& password) const {
    // OR never clears a bit that an XOR has set, so zero at the end means both fields agree.
    unsigned difference = 0;
    for (size_t index = 0; index < CredentialFieldSize; ++index) {
        difference |= static_cast<unsigned>(User[index] ^ user[index]);
        difference |= static_cast<unsigned>(Password[index] ^ password[index]);
    }
    return difference == 0;
}
