#pragma once

#include "Exceptions.h"

#include <exception>
#include <functional>
#include <string>

// The message of the exception of type E that the action threw, or why there is none.
template <typename E = Exception> std::string ThrownMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    } catch (const std::exception& other) {
        return std::string("another exception: ") + other.what();
    }
    return "(nothing thrown)";
}

// The message of the Exception that the action threw, or "(nothing thrown)".
inline std::string MessageOf(const std::function<void()>& action) {
    return ThrownMessage<Exception>(action);
}

// What a read gives, or the message of the Exception it threw.
inline std::string Outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const Exception& error) {
        return error.Message();
    }
}
