#pragma once

#include <exception>
#include <functional>
#include <string>

// The one application-wide place that exceptions go to. Nothing may unwind through Qt's
// event loop, so every entry point from Qt (slot, event handler, timer) catches and hands
// what it caught to HandleException.
namespace platform {

// Shows a message to the user. The window installs its error box here; until then, and in
// programs without a window, messages go to standard error.
using ExceptionDisplay = std::function<void(const std::string& message)>;

// Installs a display and returns the previous one.
ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display);

// EAbort is swallowed silently; any other exception's message goes to the display.
void HandleException(std::exception_ptr exception) noexcept;

// Runs an action from a Qt entry point, handing any exception to HandleException.
template <typename Action> void Guarded(Action&& action) noexcept {
    try {
        action();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace platform
