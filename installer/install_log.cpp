#include "installer/install_log.h"

#include <cstdio>
#include <ctime>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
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

// The log's file is reached through its folder, opened as the caller named
// it, and the file itself never through a link: the folder may be one where
// every user may make files (the system's temporary folder), and a link or a
// second name left there would lead the run's writes into a file of the
// machine's.
bool TInstallLog::Open(const std::string& FileName) {
    FFile.reset();
    FFileName.clear();
    FWhy.clear();
    const std::string Dir = ExtractFileDir(FileName);
    const std::string Name = ExtractFileName(FileName);
    std::unique_ptr<TFolderHandle> Folder = TFolderHandle::Open(Dir.empty() ? "." : Dir, FWhy, lrFollow);
    if (!Folder) return false;
    try {
        FFile = Folder->OpenFile(Name, fmCreateNew);
    } catch (const Exception& Failure) {
        FWhy = Failure.Cause();
    }
    // One already there is taken only when it is a plain file with no other
    // name (OpenFile refuses anything else on the handle it opened), and it
    // is emptied on that handle, never by its name: whatever the name leads
    // to by the time, only the file that was checked is cut, and each run's
    // log is the run's alone. Where the system cannot show a link to a file
    // as a link, nothing already at the name is ever taken.
    if (!FFile && Folder->Kind(Name) != ekAbsent && TFolderHandle::LinksToFilesShown()) {
        try {
            FFile = Folder->OpenFile(Name, fmOpenWrite);
            if (!FFile->Truncate(0)) throw Exception(PlatformText::StreamWriteError);
            FWhy.clear();
        } catch (const Exception& Failure) {
            FFile.reset();
            FWhy = Failure.Cause();
        }
    }
    if (FFile) FFileName = FileName;
    return Writing();
}

bool TInstallLog::OpenNew(const std::string& Folder) {
    FFile.reset();
    FFileName.clear();
    if (Folder.empty()) return false;
    std::string Cause;
    std::unique_ptr<TFolderHandle> Held = TFolderHandle::Open(Folder, Cause, lrFollow);
    if (!Held) return false;
    const std::string Date = Clock().substr(0, 10);
    // Each name is made new or skipped: whatever someone left at one (a link
    // included) is never opened, and there is no moment between a look and
    // the making.
    for (int Number = 1; Number <= 999; ++Number) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "Setup Log %s #%03d.txt", Date.c_str(), Number);
        try {
            FFile = Held->OpenFile(Name, fmCreateNew);
            FFileName = IncludeTrailingBackslash(Folder) + Name;
            return true;
        } catch (const Exception&) {
            if (Held->Kind(Name) == ekAbsent) return false;
        }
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
