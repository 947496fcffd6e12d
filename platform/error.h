// The one failure type of the system: raising it ends the current operation,
// and its message is the text the user finally sees.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string Message, std::string Cause = {})
        : FMessage(std::move(Message)), FCause(std::move(Cause)) {}
    const std::string& Message() const noexcept { return FMessage; }
    // What the host said went wrong, in plain words ("disco cheio"), when it
    // said anything; kept apart from Message, whose text callers rely on.
    const std::string& Cause() const noexcept { return FCause; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    std::string FCause;
};

// Format with one "%s" replaced by Arg, the way the file messages name their file.
std::string FormatMessage1(const std::string& Pattern, const std::string& Arg);
