#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text to a signed 32-bit integer: optional leading spaces, an optional sign, then decimal
// digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything else, the empty
// text and values out of range included, throws EConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// The same rule without the exception: false when the text is no integer.
bool TryStrToInt(std::string_view text, int32_t& value);
