// The one failure type of the system: raising it ends the current operation,
// and its message is the text the user finally sees.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Format with one "%s" replaced by Arg, the way the file messages name their file.
std::string FormatMessage1(const std::string& Pattern, const std::string& Arg);
