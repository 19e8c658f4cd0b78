/*
 * Builds printf-style text of any length by running vsnprintf twice, first to measure and then to
 * write.
 */
#include "Exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // The measuring pass uses up its argument list, so it gets a copy and the second pass reads
    // the original.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    // The length leaves out the terminating zero: "%d" with 42 measures 2 and needs 3 bytes. A
    // negative length, meaning a formatting error, gives an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(arguments);
    return text;
}
