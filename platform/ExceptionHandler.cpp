/*
 * Reports caught exceptions as text through one replaceable display, which starts out as standard
 * error. HandleException rethrows what it is given to learn its type, drops EAbort, and passes any
 * other message to the display held in CurrentDisplay. SetExceptionDisplay swaps that shared
 * display without a lock.
 */
#include "ExceptionHandler.h"

#include "Exceptions.h"

#include <cstdio>

namespace platform {
namespace {

void PrintToStandardError(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Built on the first call, so it can be used while other static objects are still being
// initialised.
ExceptionDisplay& CurrentDisplay() {
    static ExceptionDisplay display = PrintToStandardError;
    return display;
}

} // namespace

ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display) {
    ExceptionDisplay previous = std::move(CurrentDisplay());
    // An empty display selects standard error again, so the stored function can always be called.
    CurrentDisplay() = display ? std::move(display) : PrintToStandardError;
    return previous;
}

void HandleException(std::exception_ptr exception) noexcept {
    std::string message;
    try {
        // EAbort is itself a std::exception, so its handler has to come before the general one.
        std::rethrow_exception(exception);
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = "Unknown error";
    }
    try {
        CurrentDisplay()(message);
    } catch (...) {
        // A display that fails has nowhere else to report to; the program goes on.
        PrintToStandardError(message);
    }
}

} // namespace platform
