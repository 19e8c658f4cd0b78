#pragma once

#include "ExceptionHandler.h"

#include <string>
#include <vector>

// Collects what the application's exception display would show, for the life of the object.
class ExceptionCapture {
public:
    ExceptionCapture()
        : FPrevious(platform::SetExceptionDisplay(
              [this](const std::string& message) { Messages.push_back(message); })) {}
    ~ExceptionCapture() { platform::SetExceptionDisplay(std::move(FPrevious)); }
    ExceptionCapture(const ExceptionCapture&) = delete;
    ExceptionCapture& operator=(const ExceptionCapture&) = delete;

    std::vector<std::string> Messages;

private:
    platform::ExceptionDisplay FPrevious;
};
