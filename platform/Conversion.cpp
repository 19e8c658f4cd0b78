/*
 * Parses signed 32-bit integers from text. TryStrToInt strips spaces, sign and base prefix in that
 * order, then gathers digits under a range limit; StrToInt wraps it and turns a refusal into an
 * exception.
 */
#include "Conversion.h"

#include "Exceptions.h"

namespace {

int DigitValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    // Above both bases, so the digit >= base test refuses it, just as it refuses 'a' (10) in
    // decimal text.
    return 99;
}

} // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
    size_t position = 0;
    while (position < text.size() && text[position] == ' ')
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        negative = text[position] == '-';
        ++position;
    }
    int base = 10;
    if (position < text.size() &&
        (text[position] == '$' || text[position] == 'x' || text[position] == 'X')) {
        base = 16;
        ++position;
    } else if (position + 1 < text.size() && text[position] == '0' &&
               (text[position + 1] == 'x' || text[position + 1] == 'X')) {
        base = 16;
        position += 2;
    }
    // Nothing but spaces, a sign or a prefix, such as "-" or "0x", is no number.
    if (position >= text.size())
        return false;

    // Decimal text must fit a signed 32-bit value; hexadecimal text may use all 32 bits
    // (so "$FFFFFFFF" is -1), as the conversion has always allowed.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        const int digit = DigitValue(text[position]);
        if (digit >= base)
            return false;
        // Cannot overflow 64 bits: the magnitude is at most 0xFFFFFFFF before each step.
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (magnitude > limit)
            return false;
    }
    const auto bits = static_cast<uint32_t>(magnitude);
    // Negated as unsigned, because "-2147483648" has the magnitude 0x80000000, which no positive
    // int32_t holds.
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(Format("'%s' is not a valid integer value", std::string(text).c_str()));
    return value;
}
