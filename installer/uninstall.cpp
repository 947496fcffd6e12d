#include "installer/uninstall.h"

#include <vector>

#include "installer/fmMain.h"
#include "installer/registration.h"
#include "installer/takeback.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/known_folders.h"

namespace {

namespace T = InstallerText;

// What the server keeps of its own: never removed without a purge.
constexpr const char* kKept[] = {T::ServerAlias, T::ServerLog, T::ServerIndex, T::ServerInfo, T::ServerUsers,
                                 T::BackupFolder};

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

bool Exists(const std::string& Name) { return FileExists(Name) || DirectoryExists(Name); }

// Every place an install may have put the shortcut.
std::vector<std::string> ShortcutNames() {
    std::vector<std::string> Names;
    for (const std::string& Folder : {UserStartupFolder(), CommonStartupFolder()})
        if (!Folder.empty()) Names.push_back(IncludeTrailingBackslash(Folder) + T::StartupShortcut);
    std::string Programs = UserProgramsFolder();
    if (!Programs.empty()) Names.push_back(Programs + T::ProgramsStartupShortcut);
    return Names;
}

}  // namespace

std::string InstalledFolder() {
    const std::string Self = ProgramFileName();
    if (SameName(ExtractFileName(Self), T::UninstallCopy)) return ExcludeTrailingBackslash(ExtractFilePath(Self));
    std::string Registered = RegisteredLocation();
    return Registered.empty() ? std::string(T::DefaultFolder) : Registered;
}

TInstallOutcome TUninstall::Run() {
    auto Log = [this](const char* Pattern, const std::string& Arg) {
        if (OnLog) OnLog(FormatMessage1(Pattern, Arg));
    };
    TInstallOutcome Outcome;
    const std::string Dest = IncludeTrailingBackslash(Folder);
    const std::string Copy = Dest + T::UninstallCopy;
    Log(T::LogText::Destination, Dest);

    if (!FileExists(Dest + T::ServerProgram) && !FileExists(Dest + T::ServerAlias) && !FileExists(Copy)) {
        Outcome.Kind = ocFailed;
        Outcome.Message = FormatMessage1(T::NotInstalled, ExcludeTrailingBackslash(Dest));
        return Outcome;
    }
    if (FileInUse(Dest + T::ServerProgram)) {
        Outcome.Kind = ocServerRunning;
        Outcome.Message = T::ServerRunning;
        return Outcome;
    }
    // An unattended removal was asked for on the command line: that is its yes.
    if (!Unattended() &&
        MessageDlgInfo(FormatMessage1(T::ConfirmUninstall, ExcludeTrailingBackslash(Dest)), mbOKCancel) != mrOk) {
        Outcome.Kind = ocCancelled;
        return Outcome;
    }

    std::vector<std::string> Left;
    auto Remove = [&](const std::string& Name) {
        if (!Exists(Name)) return;
        std::vector<std::string> Still = TakeBack({Name});
        if (Still.empty())
            Log(T::LogText::Removed, Name);
        else
            Left.insert(Left.end(), Still.begin(), Still.end());
    };

    for (const std::string& Link : ShortcutNames()) {
        const bool There = FileExists(Link);
        if (!RemoveShortcut(Link))
            Left.push_back(Link);
        else if (There)
            Log(T::LogText::Removed, Link);
    }
    if (RemoveUninstallEntry())
        Log(T::LogText::EntryRemoved, T::EntryKey);
    else
        Left.push_back(T::EntryKey);

    std::vector<std::string> Kept;
    if (Purge) {
        for (const std::string& Name : FolderEntries(Dest))
            if (!SameName(Name, T::UninstallCopy)) Remove(Dest + Name);
    } else {
        for (const char* Name : {T::ServerProgram, T::ConfigProgram, T::TempFolder}) Remove(ExcludeTrailingBackslash(Dest + Name));
        for (const char* Name : kKept)
            if (Exists(ExcludeTrailingBackslash(Dest + Name))) {
                Kept.push_back(ExcludeTrailingBackslash(Name));
                Log(T::LogText::Kept, ExcludeTrailingBackslash(Dest + Name));
            }
    }

    // The copy of the installer goes last: it may be this very program.
    std::string AtRestart;
    if (FileExists(Copy)) {
        switch (RemoveProgramFile(Copy)) {
            case prRemoved: Log(T::LogText::Removed, Copy); break;
            case prAtRestart: AtRestart = Copy; break;
            case prNotRemoved: Left.push_back(Copy); break;
        }
    }
    if (Purge && AtRestart.empty()) {
        if (RemoveDir(ExcludeTrailingBackslash(Dest)))
            Log(T::LogText::Removed, ExcludeTrailingBackslash(Dest));
        else if (Exists(ExcludeTrailingBackslash(Dest)))
            Left.push_back(ExcludeTrailingBackslash(Dest));
    }

    Outcome.Kind = Left.empty() ? ocInstalled : ocFailed;
    Outcome.Message = T::Uninstalled;
    if (!Kept.empty()) {
        Outcome.Message += "\r\r" + FormatMessage1(T::KeptIn, ExcludeTrailingBackslash(Dest));
        for (const std::string& Name : Kept) Outcome.Message += "\r" + Name;
    }
    if (!AtRestart.empty()) Outcome.Message += "\r\r" + FormatMessage1(T::RemovedAtRestart, AtRestart);
    if (!Left.empty()) {
        Outcome.Message = T::NotRemoved;
        for (const std::string& Name : Left) Outcome.Message += "\r" + Name;
    }
    return Outcome;
}
