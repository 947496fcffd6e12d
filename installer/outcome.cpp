/*
 * Appends the paths left behind to the message, one per line, parted by bare carriage returns.
 */
#include "installer/outcome.h"

#include "installer/texts.h"

std::string TInstallOutcome::Text() const {
    std::string Result = Message;
    if (LeftBehind.empty()) return Result;
    if (!Result.empty()) Result += "\r\r";
    Result += InstallerText::LeftBehind;
    for (const std::string& Name : LeftBehind) Result += "\r" + Name;
    return Result;
}
