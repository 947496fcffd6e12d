#include "installer/uninstall.h"

#include <algorithm>
#include <vector>

#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/registration.h"
#include "installer/takeback.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "platform/known_folders.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;

// What the server keeps of its own: never removed without a purge.
constexpr const char* kKept[] = {T::ServerAlias, T::ServerLog, T::ServerIndex, T::ServerInfo, T::ServerUsers,
                                 T::BackupFolder};
// The files an install puts in the folder, by name: what a removal takes
// where no record says more (an installation older than the record).
constexpr const char* kSetFiles[] = {T::ServerProgram, T::ConfigProgram, T::ServerAlias, T::ServerLog,
                                     T::ServerIndex,   T::ServerInfo,    T::ServerUsers};

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

bool Listed(const std::vector<std::string>& List, const std::string& Name) {
    return std::any_of(List.begin(), List.end(), [&](const std::string& L) { return SameName(L, Name); });
}

void AddOnce(std::vector<std::string>& List, const std::string& Name) {
    if (!Listed(List, Name)) List.push_back(Name);
}

bool Exists(const std::string& Name) { return EntryExists(Name); }

// Every place an install may have put the shortcut.
std::vector<std::string> ShortcutNames() {
    std::vector<std::string> Names;
    for (const std::string& Folder : {UserStartupFolder(), CommonStartupFolder()})
        if (!Folder.empty()) Names.push_back(IncludeTrailingBackslash(Folder) + T::StartupShortcut);
    std::string Programs = UserProgramsFolder();
    if (!Programs.empty()) Names.push_back(Programs + T::ProgramsStartupShortcut);
    return Names;
}

TRegistryRoot RootNamed(const std::string& Name) { return Name == "HKLM" ? rrLocalMachine : rrCurrentUser; }

// The entry in Root, when there is one: whether it is this installation's.
enum TEntryOwner { eoNone, eoThis, eoOther };
TEntryOwner EntryOwner(TRegistryRoot Root, const std::string& Dest) {
    TRegistry Registry(Root);
    if (!Registry.KeyExists(T::EntryKey)) return eoNone;
    std::string Location;
    if (!Registry.ReadString(T::EntryKey, "InstallLocation", Location) || Location.empty()) return eoThis;
    return SameName(ExcludeTrailingBackslash(Location), ExcludeTrailingBackslash(Dest)) ? eoThis : eoOther;
}

// A program the installer puts in the folder (never kept), as against data.
bool ProgramFile(const std::string& Name, const std::string& Dest) {
    if (Name.compare(0, Dest.size() + 4, Dest + T::TempFolder) == 0 && Name.size() > Dest.size() + 4) return true;
    for (const char* Program : {T::ServerProgram, T::ConfigProgram, T::UninstallCopy})
        if (SameName(Name, Dest + Program)) return true;
    return false;
}

}  // namespace

std::string InstalledFolder() {
    std::string Registered = RegisteredLocation();
    return Registered.empty() ? std::string(T::DefaultFolder) : Registered;
}

std::vector<std::string> FinishRemoval(TInstallRecord& Record) {
    std::vector<std::string> Left;
    TRecordRun* Run = Record.Unfinished();
    if (!Run || !Run->Uninstall() || !Run->Committed) return Left;
    const bool Purge = Run->Kind == "uninstall-purge";
    const std::vector<TRecordStep> Steps = Run->Steps;
    for (const TRecordStep& Step : Steps)
        if (Step.Kind == skMove && EntryExists(Step.Aside) && !IsLink(Step.Aside)) {
            // The running installer's own copy may only go at the next start.
            switch (RemoveProgramFile(Step.Aside)) {
                case prRemoved: break;
                case prAtRestart: break;
                case prNotRemoved: Left.push_back(Step.Path); break;
            }
        }
    for (const TRecordStep& Step : Steps)
        if (Step.Kind == skFolder && DirectoryExists(Step.Path) && !IsLink(Step.Path)) RemoveDir(Step.Path);
    for (const TRecordStep& Step : Steps)
        if (Step.Kind == skShortcut && !RemoveShortcut(Step.Path)) Left.push_back(Step.Path);
    if (!Left.empty()) return Left;
    // The entry goes last, when everything else has gone.
    for (const TRecordStep& Step : Steps)
        if (Step.Kind == skEntry && !TRegistry(RootNamed(Step.Path)).DeleteKey(T::EntryKey)) Left.push_back(T::EntryKey);
    if (!Left.empty()) return Left;
    const std::string Dest = ExcludeTrailingBackslash(Record.Folder());
    if (!Record.Remove()) Left.push_back(Record.FileName());
    if (Purge && Left.empty() && DirectoryExists(Dest) && !IsLink(Dest)) RemoveDir(Dest);
    return Left;
}

TInstallOutcome TUninstall::Run() {
    auto Log = [this](const char* Pattern, const std::string& Arg) {
        if (OnLog) OnLog(FormatMessage1(Pattern, Arg));
    };
    TInstallOutcome Outcome;
    const std::string Dest = IncludeTrailingBackslash(Folder);
    const std::string Copy = Dest + T::UninstallCopy;
    Log(T::LogText::Destination, Dest);

    // A run cut short here is finished first.
    TRecovery Recovery = RecoverUnfinished(Dest);
    if (Recovery.Found) {
        Log(T::LogText::Recovered, Recovery.Message());
        if (!Recovery.Left.empty()) {
            Outcome.Kind = ocFailed;
            Outcome.Message = Recovery.Message();
            return Outcome;
        }
    }

    TInstallRecord Record(Dest);
    const bool HasRecord = Record.Load();
    if (!HasRecord && Record.Exists()) {
        // A record this installer cannot read says nothing it may act on.
        Outcome.Kind = ocFailed;
        Outcome.Message = FormatMessage1(PlatformText::CannotOpenFile, Record.FileName());
        return Outcome;
    }
    // Without a record, only the server's own files mark an installation: a
    // copy of the installer alone, beside other files, is none.
    if (!HasRecord && !FileExists(Dest + T::ServerProgram) && !FileExists(Dest + T::ServerAlias)) {
        Outcome.Kind = ocFailed;
        Outcome.Message = FormatMessage1(T::NotInstalled, ExcludeTrailingBackslash(Dest));
        return Outcome;
    }

    // What the installs put there: every file and folder the record names,
    // and the known names an installation older than the record has.
    std::vector<std::string> Files, Folders, Shortcuts;
    for (const TRecordRun& Run : Record.Runs()) {
        if (Run.Uninstall() || !Run.Done) continue;
        for (const TRecordStep& Step : Run.Steps) {
            if (Step.Kind == skFile || Step.Kind == skReplace) AddOnce(Files, Step.Path);
            if (Step.Kind == skFolder) AddOnce(Folders, Step.Path);
            if (Step.Kind == skShortcut) AddOnce(Shortcuts, Step.Path);
        }
    }
    for (const char* Name : kSetFiles) {
        AddOnce(Files, Dest + Name);
        AddOnce(Files, Dest + T::TempFolder + Name);
        AddOnce(Files, Dest + T::BackupFolder + Name);
    }
    AddOnce(Files, Copy);
    AddOnce(Folders, ExcludeTrailingBackslash(Dest + T::TempFolder));
    AddOnce(Folders, ExcludeTrailingBackslash(Dest + T::BackupFolder));

    // The entry and the shortcut are this installation's only when the entry
    // names this folder (or there is none): another installation keeps its own.
    std::vector<TRegistryRoot> Entries;
    bool Other = false;
    for (TRegistryRoot Root : {rrLocalMachine, rrCurrentUser}) {
        TEntryOwner Owner = EntryOwner(Root, Dest);
        if (Owner == eoThis) Entries.push_back(Root);
        if (Owner == eoOther) Other = true;
    }
    if (Other && Entries.empty()) Shortcuts.clear();
    else if (Shortcuts.empty()) Shortcuts = ShortcutNames();

    // Only files, never through a link; the data only with a purge.
    std::vector<std::string> Remove;
    for (const std::string& Name : Files) {
        if (!FileExists(Name) || IsLink(Name) || SameName(Name, Record.FileName())) continue;
        if (!Purge && !ProgramFile(Name, Dest)) continue;
        // Nothing under a link to a folder either.
        if (IsLink(ExcludeTrailingBackslash(ExtractFilePath(Name)))) continue;
        Remove.push_back(Name);
    }
    std::sort(Folders.begin(), Folders.end(), [](const std::string& A, const std::string& B) { return A.size() > B.size(); });

    // A machine-wide installation needs the machine's rights: they are asked
    // for, and the copy that has them does the removal; without them nothing
    // is touched.
    if (std::find(Entries.begin(), Entries.end(), rrLocalMachine) != Entries.end() && !RunningAsAdministrator()) {
        const int Code = RunElevated(ProgramFileName(), Arguments);
        if (Code < 0) {
            Outcome.Kind = ocFailed;
            Outcome.Message = T::NeedsAdministrator;
            return Outcome;
        }
        // That copy showed and logged its own messages; its ending is this run's.
        switch (Code) {
            case 0: Outcome.Kind = ocInstalled; break;
            case 2: Outcome.Kind = ocCancelled; break;
            case 3: Outcome.Kind = ocServerRunning; break;
            default: Outcome.Kind = ocFailed; break;
        }
        return Outcome;
    }

    // Everything that is to go must be free to go, before anything goes.
    if (FileInUse(Dest + T::ServerProgram)) {
        Outcome.Kind = ocServerRunning;
        Outcome.Message = T::ServerRunning;
        return Outcome;
    }
    const std::string Self = ProgramFileName();
    std::vector<std::string> Busy;
    for (const std::string& Name : Remove)
        if (!SameName(Name, Self) && FileInUse(Name)) Busy.push_back(Name);
    if (!Busy.empty()) {
        Outcome.Kind = ocFailed;
        Outcome.Message = T::InUse;
        for (const std::string& Name : Busy) Outcome.Message += "\r" + Name;
        return Outcome;
    }
    // An unattended removal was asked for on the command line: that is its yes.
    if (!Unattended() &&
        MessageDlgInfo(FormatMessage1(T::ConfirmUninstall, ExcludeTrailingBackslash(Dest)), mbOKCancel) != mrOk) {
        Outcome.Kind = ocCancelled;
        return Outcome;
    }

    std::vector<std::string> Left;
    try {
        Record.Add(skBegin, Purge ? "uninstall-purge" : "uninstall");
        for (const std::string& Dir : Folders) Record.Add(skFolder, Dir);
        for (const std::string& Link : Shortcuts) Record.Add(skShortcut, Link, "remove");
        for (TRegistryRoot Root : Entries) Record.Add(skEntry, Root == rrLocalMachine ? "HKLM" : "HKCU", "remove");
        // Each file is moved aside first: until the removal commits, a failure puts all back.
        for (const std::string& Name : Remove) {
            const std::string Aside = AsideName(Name);
            Record.Add(skMove, Name, Aside);
            if (!RenameFile(Name, Aside)) throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Name));
        }
        Record.Add(skCommit);
    } catch (const Exception& Failure) {
        std::vector<std::string> Still = TakeBackRun(Record);
        Outcome.Kind = ocFailed;
        Outcome.Message = T::NotRemoved;
        Outcome.Message += "\r" + Failure.Message();
        for (const std::string& Name : Still) Outcome.Message += "\r" + Name;
        return Outcome;
    }
    std::vector<std::string> StillShortcuts;
    for (const std::string& Link : Shortcuts) if (ShortcutExists(Link)) StillShortcuts.push_back(Link);
    Left = FinishRemoval(Record);
    for (const std::string& Name : Remove)
        if (!Listed(Left, Name)) Log(T::LogText::Removed, Name);
    for (const std::string& Link : StillShortcuts)
        if (!Listed(Left, Link)) Log(T::LogText::Removed, Link);
    if (Left.empty())
        for (TRegistryRoot Root : Entries) {
            (void)Root;
            Log(T::LogText::EntryRemoved, T::EntryKey);
        }

    std::vector<std::string> Kept;
    for (const char* Name : kKept)
        if (Exists(ExcludeTrailingBackslash(Dest + Name))) {
            Kept.push_back(ExcludeTrailingBackslash(Name));
            Log(T::LogText::Kept, ExcludeTrailingBackslash(Dest + Name));
        }

    Outcome.Kind = Left.empty() ? ocInstalled : ocFailed;
    Outcome.Message = T::Uninstalled;
    if (!Kept.empty()) {
        Outcome.Message += "\r\r" + FormatMessage1(T::KeptIn, ExcludeTrailingBackslash(Dest));
        for (const std::string& Name : Kept) Outcome.Message += "\r" + Name;
    }
    if (!Left.empty()) {
        Outcome.Message = T::NotRemoved;
        for (const std::string& Name : Left) Outcome.Message += "\r" + Name;
    }
    return Outcome;
}
