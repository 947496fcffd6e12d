#include "installer/uninstall.h"

#include <algorithm>
#include <vector>

#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/install_security.h"
#include "installer/registration.h"
#include "installer/install_folder.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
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

// Every place an install may have put the shortcut.
std::vector<std::string> ShortcutNames() {
    const TRecordRules Rules = TRecordRules::OfMachine();
    std::vector<std::string> Names;
    for (const char* Place : {"user", "common"})
        if (!Rules.ShortcutOf(Place).empty()) Names.push_back(Rules.ShortcutOf(Place));
    return Names;
}

// The entry in Root, when there is one: whether it is this installation's.
enum TEntryOwner { eoNone, eoThis, eoOther };
TEntryOwner EntryOwner(TRegistryRoot Root, const std::string& Dest) {
    TRegistry Registry(Root);
    if (!Registry.KeyExists(T::EntryKey)) return eoNone;
    std::string Location;
    if (!Registry.ReadString(T::EntryKey, "InstallLocation", Location) || Location.empty()) return eoThis;
    return SameName(ExcludeTrailingBackslash(Location), ExcludeTrailingBackslash(Dest)) ? eoThis : eoOther;
}

// A program the installer puts in the folder (never kept), as against data:
// the two programs, the installer's copy, and what TMP holds.
bool ProgramFile(const std::string& Relative) {
    std::string Folder, Leaf;
    SplitRelative(Relative, Folder, Leaf);
    if (!Folder.empty()) return SameName(Folder + "\\", T::TempFolder) && !Leaf.empty();
    for (const char* Program : {T::ServerProgram, T::ConfigProgram, T::UninstallCopy})
        if (SameName(Leaf, Program)) return true;
    return false;
}

// The server would not go: the removal ends as that refusal.
struct TRefusal : Exception {
    TOutcomeKind Kind;
    TRefusal(TOutcomeKind K, std::string Message) : Exception(std::move(Message)), Kind(K) {}
};

TInstallOutcome Failed(const std::string& Message) {
    TInstallOutcome Outcome;
    Outcome.Kind = ocFailed;
    Outcome.Message = Message;
    return Outcome;
}

}  // namespace

std::string InstalledFolder() {
    std::string Registered = RegisteredLocation();
    return Registered.empty() ? std::string(T::DefaultFolder) : Registered;
}

std::string OwnInstallation(const std::string& Program) {
    const std::string Folder = ExtractFilePath(Program);
    // Nothing in a folder is read before it is known whose it is: one that
    // may not be acted on is this copy's own only when it holds a record
    // (whose removal then refuses it, saying why).
    try {
        TInstallSecurity().Check(ExcludeTrailingBackslash(Folder));
    } catch (const TFolderRefused&) {
        return FileExists(Folder + T::RecordFile) ? ExcludeTrailingBackslash(Folder) : std::string();
    } catch (const Exception&) {
        return std::string();
    }
    std::string Cause;
    std::unique_ptr<TInstallFolder> Held = TInstallFolder::Open(Folder, Cause);
    if (!Held) return std::string();
    TInstallRecord Record(*Held);
    try {
        if (!Record.Open(false)) return std::string();
    } catch (const TRecordRefused&) {
        // A record there that cannot be trusted belongs to that folder all the
        // same: its removal says so, and no other installation is touched.
        return ExcludeTrailingBackslash(Folder);
    }
    // The copy an install made there, and that install committed.
    for (const TRecordRun& Run : Record.Runs()) {
        if (Run.Uninstall() || !Run.Committed) continue;
        for (const TRecordStep& Step : Run.Steps)
            if ((Step.Kind == skFile || Step.Kind == skReplace) && SameName(Step.Path, ExtractFileName(Program)) &&
                SameName(Step.Path, T::UninstallCopy))
                return ExcludeTrailingBackslash(Folder);
    }
    return std::string();
}

TInstallOutcome TUninstall::Run() {
    auto Log = [this](const char* Pattern, const std::string& Arg) {
        if (OnLog) OnLog(FormatMessage1(Pattern, Arg));
    };
    TInstallOutcome Outcome;
    const std::string Dest = IncludeTrailingBackslash(Folder);
    Log(T::LogText::Destination, Dest);

    // The folder is held for the whole removal, and refused when it leads elsewhere.
    std::string Cause;
    std::unique_ptr<TInstallFolder> Held = TInstallFolder::Open(Dest, Cause);
    if (!Held)
        return Failed(Cause == PlatformText::CauseLink ? FormatMessage1(T::FolderIsLink, ExcludeTrailingBackslash(Dest))
                                                       : FormatMessage1(T::NotInstalled, ExcludeTrailingBackslash(Dest)));
    TInstallRecord Record(*Held);
    try {
        Record.Open();
        // A run cut short here is finished first.
        TRecovery Recovery = RecoverUnfinished(Record);
        if (Recovery.Found) {
            Log(T::LogText::Recovered, Recovery.Message());
            if (!Recovery.Left.empty()) return Failed(Recovery.Message());
            if (!Recovery.Servers.empty()) CutRun = Recovery;
        }
    } catch (const TRecordRefused& Refused) {
        return Failed(Refused.Message());
    }
    // A fresh install taken back took its folder with it.
    if (Held->Closed()) return Failed(FormatMessage1(T::NotInstalled, ExcludeTrailingBackslash(Dest)));
    const TFolderHandle& Root = Held->Root();
    // TMP or BACKUP that leads elsewhere is no folder of the installation's:
    // the removal says so rather than half do its work.
    for (const char* Sub : {T::TempFolder, T::BackupFolder})
        if (Root.Kind(ExcludeTrailingBackslash(Sub)) == ekLink)
            return Failed(FormatMessage1(T::FolderIsLink, ExcludeTrailingBackslash(Dest + Sub)));
    const bool HasRecord = !Record.Runs().empty();
    // Without a record, only the server's own files mark an installation: a
    // copy of the installer alone, beside other files, is none.
    if (!HasRecord && Root.Kind(T::ServerProgram) != ekFile && Root.Kind(T::ServerAlias) != ekFile)
        return Failed(FormatMessage1(T::NotInstalled, ExcludeTrailingBackslash(Dest)));

    // What the installs put there: every file and folder the record names,
    // and the known names an installation older than the record has.
    std::vector<std::string> Files, Folders, Shortcuts;
    const char* Scope = TRecordRules::OfMachine().Scope();
    for (const TRecordRun& Run : Record.Runs()) {
        if (Run.Uninstall() || !Run.Done) continue;
        // Another kind of run's start-up place is not this run's to resolve.
        const bool OwnKind = Run.Scope.empty() || Run.Scope == Scope;
        for (const TRecordStep& Step : Run.Steps) {
            if (Step.Kind == skFile || Step.Kind == skReplace) AddOnce(Files, Step.Path);
            if (Step.Kind == skFolder) AddOnce(Folders, Step.Path);
            if (Step.Kind == skShortcut && OwnKind) AddOnce(Shortcuts, Step.Path);
        }
    }
    for (const char* Name : kSetFiles) {
        AddOnce(Files, Name);
        AddOnce(Files, T::TempFolder + std::string(Name));
        AddOnce(Files, T::BackupFolder + std::string(Name));
    }
    AddOnce(Files, T::UninstallCopy);
    AddOnce(Folders, ExcludeTrailingBackslash(T::TempFolder));
    AddOnce(Folders, ExcludeTrailingBackslash(T::BackupFolder));

    // The entry and the shortcut are this installation's only when the entry
    // names this folder (or there is none): another installation keeps its own.
    std::vector<TRegistryRoot> Entries;
    bool Other = false;
    for (TRegistryRoot Part : {rrLocalMachine, rrCurrentUser}) {
        TEntryOwner Owner = EntryOwner(Part, Dest);
        if (Owner == eoThis) Entries.push_back(Part);
        if (Owner == eoOther) Other = true;
    }
    if (Other && Entries.empty()) Shortcuts.clear();
    else if (Shortcuts.empty()) Shortcuts = ShortcutNames();

    // Only files, never through a link (nor in a subfolder that is one); the
    // data only with a purge.
    std::vector<std::string> Remove;
    for (const std::string& Name : Files) {
        std::string Leaf;
        const TFolderHandle* In = Held->FolderOf(Name, Leaf);
        if (In == nullptr || In->Kind(Leaf) != ekFile || SameName(Name, T::RecordFile)) continue;
        if (!Purge && !ProgramFile(Name)) continue;
        Remove.push_back(Name);
    }

    // A machine-wide installation needs the machine's rights: they are asked
    // for, and the copy that has them does the removal; without them nothing
    // is touched.
    if (std::find(Entries.begin(), Entries.end(), rrLocalMachine) != Entries.end() && !RunningAsAdministrator()) {
        // That copy holds the folder and its record itself.
        Record.Close();
        Held.reset();
        if (OnHandOver) OnHandOver();
        const int Code = RunElevated(ProgramFileName(), Arguments);
        if (Code < 0) return Failed(T::NeedsAdministrator);
        // That copy showed and logged its own messages; its ending is this run's.
        switch (Code) {
            case 0: Outcome.Kind = ocInstalled; break;
            case 2: Outcome.Kind = ocCancelled; break;
            case 3: Outcome.Kind = ocServerRunning; break;
            default: Outcome.Kind = ocFailed; break;
        }
        return Outcome;
    }

    // Everything that is to go must be free to go, before anything goes or
    // any server is closed: a program to remove that runs (the configuration
    // program) or a file in use is named, and nothing changes.
    const std::string Self = ProgramFileName();
    std::vector<std::string> Busy;
    for (const std::string& Name : Remove) {
        std::string Leaf;
        const TFolderHandle* In = Held->FolderOf(Name, Leaf);
        if (In == nullptr || SameName(Held->NameOf(Name), Self) || SameName(Name, T::ServerProgram)) continue;
        if (FileInUse(*In, Leaf) || (ProgramFile(Name) && TServerClose::Running(*In, Leaf)))
            Busy.push_back(Held->NameOf(Name));
    }
    if (!Busy.empty()) {
        Outcome = Failed(T::InUse);
        for (const std::string& Name : Busy) Outcome.Message += "\r" + Name;
        return Outcome;
    }
    // The server: refused without /CLOSESERVER, closed with it only once the
    // question is answered. Whatever closed it comes back unless it was removed.
    TServerClose Server(ServerClose, [this](const std::string& Line) {
        if (OnLog) OnLog(Line);
    });
    if (CutRun.Found && CutRun.Left.empty() && !CutRun.ServersRemoved)
        Server.Adopt(CutRun.Folder, CutRun.Servers, CutRun.ServerSum);
    struct TBack {
        TServerClose& Server;
        const TFolderHandle& Root;
        bool Removed = false;
        ~TBack() {
            if (Removed)
                Server.Removed();
            else
                Server.StartAgain(&Root, std::string());
        }
    } Back{Server, Root};
    const bool ServerThere = Listed(Remove, T::ServerProgram);
    std::string Refusal;
    TOutcomeKind Kind = ocServerRunning;
    if (ServerThere && !Server.Check(Root, Refusal, Kind)) {
        Outcome.Kind = Kind;
        Outcome.Message = Refusal;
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
        Record.Add(skBegin, std::string(), Purge ? "uninstall-purge" : "uninstall");
        // The servers to start again if the removal does not happen, in the
        // record before any is closed; then the close itself.
        for (const TProgramProcess& P : Server.Closed()) Record.Add(TServerClose::StepOf(P, Dest));
        if (ServerThere && !Server.Free(Root, Refusal, Kind, [&](const TProgramProcess& P) {
                Record.Add(TServerClose::StepOf(P, Dest));
            }))
            throw TRefusal(Kind, Refusal);
        for (const std::string& Dir : Folders) Record.Add(skFolder, Dir);
        for (const std::string& Link : Shortcuts) Record.Add(skShortcut, Link, "remove");
        for (TRegistryRoot Part : Entries) Record.Add(skEntry, Part == rrLocalMachine ? "HKLM" : "HKCU", "remove");
        // Each file is moved aside first: until the removal commits, a failure puts all back.
        for (const std::string& Name : Remove) {
            TRecordStep Step;
            Step.Kind = skMove;
            Step.Path = Name;
            Step.Tag = NewTag();
            DeriveNames(Step);
            Record.Add(Step);
            std::string Leaf, AsideFolder, AsideLeaf;
            const TFolderHandle* In = Held->FolderOf(Name, Leaf);
            SplitRelative(Step.Aside, AsideFolder, AsideLeaf);
            if (In == nullptr || !In->Rename(Leaf, AsideLeaf, false))
                throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Held->NameOf(Name)));
        }
        Record.Add(skCommit);
    } catch (const TRefusal& Refused) {
        // Nothing was moved: the record is as it was, the server as it was.
        std::vector<std::string> Still = Record.TakeBack();
        Outcome.Kind = Refused.Kind;
        Outcome.Message = Refused.Message();
        for (const std::string& Name : Still) Outcome.Message += "\r" + Name;
        return Outcome;
    } catch (const Exception& Failure) {
        std::vector<std::string> Still = Record.TakeBack();
        Outcome = Failed(T::NotRemoved);
        Outcome.Message += "\r" + Failure.Message();
        for (const std::string& Name : Still) Outcome.Message += "\r" + Name;
        return Outcome;
    }
    // From here the server's program is gone for good.
    Back.Removed = true;
    std::vector<std::string> StillShortcuts;
    for (const std::string& Link : Shortcuts) if (ShortcutExists(Link)) StillShortcuts.push_back(Link);
    Left = Record.Finish();
    for (const std::string& Name : Remove)
        if (!Listed(Left, Held->NameOf(Name))) Log(T::LogText::Removed, Dest + Name);
    for (const std::string& Link : StillShortcuts)
        if (!Listed(Left, Link) && !ShortcutExists(Link)) Log(T::LogText::Removed, Link);
    if (Left.empty())
        for (std::size_t I = 0; I < Entries.size(); ++I) Log(T::LogText::EntryRemoved, T::EntryKey);

    std::vector<std::string> Kept;
    for (const char* Name : kKept)
        if (EntryExists(ExcludeTrailingBackslash(Dest + Name))) {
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
