#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

// "02 05 52 A7 03 ": the bytes as upper-case hex pairs, each followed by a blank, the form in
// which the program, vm201ctl and the tests all show frames.
inline std::string HexText(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char value : bytes) {
        const auto byte = static_cast<uint8_t>(value);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        text += ' ';
    }
    return text;
}
