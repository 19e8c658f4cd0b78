#pragma once

#include <stdexcept>
#include <string>

// The program's failures: every one carries the message that the error box shows.
// Messages are UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Socket errors of the card connection.
class EVM201 : public Exception {
public:
    using Exception::Exception;
};

// A text that should have been an integer and was not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The silent abort: it ends what was running but is never shown to the user.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting for messages, so the message templates read as they do in the UI.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
