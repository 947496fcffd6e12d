#include "installer/install_log.h"

#include <cstdio>
#include <ctime>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

std::string LocalTime() {
    std::time_t Now = std::time(nullptr);
    const std::tm* Local = std::localtime(&Now);
    char Text[32] = "";
    if (Local) std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", Local);
    return Text;
}

// Whatever a message holds, it stays on its line: CR and LF (the refusal's
// lines are joined by CR alone) become a visible separator.
std::string OneLine(const std::string& Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' || Text[I] == '\n') {
            if (I + 1 < Text.size() && Text[I] == '\r' && Text[I + 1] == '\n') ++I;
            Out += " | ";
        } else {
            Out += Text[I];
        }
    }
    return Out;
}

}  // namespace

TInstallLog::TInstallLog() : Clock(LocalTime) {}
TInstallLog::~TInstallLog() = default;

bool TInstallLog::Open(const std::string& FileName) {
    FFile.reset();
    FFileName.clear();
    try {
        FFile = std::make_unique<TFileStream>(FileName, fmCreate);
        FFileName = FileName;
    } catch (const Exception&) {
        FFile.reset();
    }
    return Writing();
}

bool TInstallLog::OpenNew(const std::string& Folder) {
    if (Folder.empty()) return false;
    const std::string Date = Clock().substr(0, 10);
    for (int Number = 1; Number <= 999; ++Number) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "Setup Log %s #%03d.txt", Date.c_str(), Number);
        const std::string Candidate = IncludeTrailingBackslash(Folder) + Name;
        if (FileExists(Candidate)) continue;
        return Open(Candidate);
    }
    return false;
}

void TInstallLog::Close() { FFile.reset(); }

void TInstallLog::Add(const std::string& Text) {
    if (!FFile) return;
    const std::string Line = Clock() + "  " + OneLine(Text) + "\r\n";
    try {
        FFile->WriteBuffer(Line.data(), Line.size());
    } catch (const Exception&) {
        // A full disk or a lost share: the installation goes on without its log.
        FFile.reset();
    }
}
