#include "installer/install_security.h"

#include <algorithm>

#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

namespace T = InstallerText;

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

std::string WithText(const std::string& Path, const std::string& Text) { return Path + " (" + Text + ")"; }

// The message a refusal ends the run with: the folder, why, what to do.
std::string Refusal(const std::string& Path, const char* Why, const std::string& Who) {
    return FormatMessage1(T::FolderNotSafe, Path) + "\r" + FormatMessage1(Why, Who) + "\r" + T::FolderWhatToDo;
}

// A link or a junction anywhere in the chain leads where its owner likes, now or later.
std::string LinkRefusal(const std::string& Path) {
    return FormatMessage1(T::FolderIsLink, ExcludeTrailingBackslash(Path)) + "\r" + T::FolderWhatToDo;
}

// A file or folder that could not be secured: the run ends naming it and why.
Exception NotSecured(const std::string& Path, const std::string& Cause) {
    return Exception(FormatMessage1(T::FolderNotSecured, Path) + (Cause.empty() ? "" : " (" + Cause + ")"), Cause);
}

}  // namespace

std::vector<std::string> FolderChain(const std::string& Folder) {
    const std::string Path = ExcludeTrailingBackslash(Folder);
    std::size_t Root = 0;  // the length of the root without its "\"
    if (Path.size() >= 2 && Path[1] == ':') {
        Root = 2;
    } else if (Path.rfind("\\\\", 0) == 0) {
        // "\\server\share": both names make the root.
        std::size_t Server = Path.find('\\', 2);
        Root = Server == std::string::npos ? Path.size() : Path.find('\\', Server + 1);
        if (Root == std::string::npos) Root = Path.size();
    }
    std::vector<std::string> Chain{Path.substr(0, Root) + "\\"};
    for (std::size_t At = Root + 1; At <= Path.size(); ++At)
        if ((At == Path.size() || Path[At] == '\\') && Path[At - 1] != '\\') Chain.push_back(Path.substr(0, At));
    return Chain;
}

bool IsDataFile(const std::string& Name) {
    for (const char* Data : {T::ServerAlias, T::ServerLog, T::ServerIndex, T::ServerInfo, T::ServerUsers})
        if (SameName(Name, Data)) return true;
    return false;
}

const char* ServerNotStartedWhy() {
    if (RunningAsLocalSystem() || !OnInteractiveDesktop()) return T::LogText::NotStartedHere;
    // An administrator's elevated run (or one where the system keeps no
    // plain rights apart): the server is started at the next log-on by the
    // shortcut, with the rights of whoever logs on.
    if (RunningElevated()) return T::LogText::NotStartedElevated;
    return nullptr;
}

bool MayStartServer() { return ServerNotStartedWhy() == nullptr; }

TInstallSecurity::~TInstallSecurity() = default;

TInstallSecurity::TInstallSecurity()
    : FMachineWide(MachineWideRun()),
      FParent(SecurityFor(FMachineWide ? scMachineParent : scUserParent)),
      FFolder(SecurityFor(FMachineWide ? scMachineFolder : scUserFolder)),
      FFile(SecurityFor(FMachineWide ? scMachineFile : scUserFile)),
      FData(SecurityFor(FMachineWide ? scMachineData : scUserFile)) {}

void TInstallSecurity::Log(const char* Pattern, const std::string& Arg) const {
    if (OnLog) OnLog(Pattern, Arg);
}

bool TInstallSecurity::Check(const std::string& Folder) {
    FChecked = Folder;
    FChain = FolderChain(Folder);
    FExisting = 0;
    FMadeLevels.clear();
    // The folders of the path are opened from the drive's root down, each
    // through the one above, and held from here to the end of the run: what
    // is decided of them stays true of what the run then uses. A link or a
    // junction anywhere among them leads where its owner likes, now or later.
    // The folder itself is held by the run once it decides to use it (a
    // take-back may have to remove it): here only those above it are kept.
    std::string Cause, Where;
    std::vector<std::string> Missing;
    const bool Below = FChain.size() >= 2;
    FHeld = TFolderHandle::OpenChain(Below ? FChain[FChain.size() - 2] : Folder, Cause, Where, &Missing);
    if (!FHeld) {
        if (Where.empty()) Where = Folder;
        // A file where a folder of the path should be: nothing can be made there.
        if (Cause == PlatformText::CauseNotAFolder || Cause == PlatformText::CauseNotFound)
            throw Exception(PlatformText::CannotCreateDir, Cause);
        throw TFolderRefused(Cause == PlatformText::CauseLink ? LinkRefusal(Where)
                                                              : Refusal(Where, T::WhyUnreadable, Cause));
    }
    FExisting = (Below ? FChain.size() - 1 : FChain.size()) - Missing.size();
    std::vector<const TFolderHandle*> Levels;  // the drive's root first
    for (const TFolderHandle* Level = FHeld.get(); Level; Level = Level->Above()) Levels.insert(Levels.begin(), Level);
    std::unique_ptr<TFolderHandle> Self;
    if (Below && Missing.empty()) {
        Self = FHeld->Folder(ExtractFileName(ExcludeTrailingBackslash(Folder)), Cause);
        if (!Self && Cause == PlatformText::CauseLink) throw TFolderRefused(LinkRefusal(ExcludeTrailingBackslash(Folder)));
        if (Self) {
            Levels.push_back(Self.get());
            ++FExisting;
        }
    }
    const TFolderHandle* Found = FExisting == FChain.size() ? Levels.back() : nullptr;
    std::vector<TChainFolder> Parents;
    TChainFolder Own;
    const bool Exists = Found != nullptr;
    for (std::size_t Index = 0; Index < Levels.size() && Index < FExisting; ++Index) {
        TChainFolder Read{FChain[Index], {}};
        if (!Levels[Index]->ReadOwnSecurity(Read.Security, Cause))
            throw TFolderRefused(Refusal(Read.Path, T::WhyUnreadable, Cause));
        if (!Read.Security.Kept) {
            // Nothing there can keep others out of a machine's installation
            // (nor its record from being rewritten): refused. A person's own
            // installation goes on, as it would on any removable disk.
            if (FMachineWide)
                throw TFolderRefused(FormatMessage1(T::FolderNotSafe, ExcludeTrailingBackslash(Folder)) + "\r" +
                                     T::WhyNoPermissions + "\r" + T::FolderNoPermissionsWhatToDo);
            Log(T::LogText::NoPermissions, Read.Path);
        }
        if (Exists && Index + 1 == FChain.size())
            Own = Read;
        else
            Parents.push_back(Read);
    }
    // An earlier installation of this server: its programs, its data or its record.
    auto Holds = [&](const char* Name) { return Exists && Found->Kind(Name) != ekAbsent; };
    const bool Installation = Holds(T::ServerProgram) || Holds(T::ServerAlias) || Holds(T::RecordFile);
    const TChainDecision Decision = DecideChain(RunningAccountSid(), Parents, Exists ? &Own : nullptr, Installation);
    // An earlier installation's folder that others can change is secured by
    // the upgrade; a record in it is theirs as much as the installer's, so
    // no run reads it, let alone carries it out.
    const bool Recorded = Decision.Verdict == cvSecure && Holds(T::RecordFile);
    if (Decision.Verdict != cvRefuse && !Recorded) return Decision.Verdict == cvSecure;
    // What was found goes to the log, for whoever sets it right.
    for (const TChainFolder& Read : Parents)
        if (Read.Path == Decision.Path) Log(T::LogText::FolderFound, WithText(Read.Path, SecurityTextOf(Read.Security)));
    if (Exists && Own.Path == Decision.Path)
        Log(T::LogText::FolderFound, WithText(Own.Path, SecurityTextOf(Own.Security)));
    const char* Why = Recorded                       ? T::WhyRecordOpen
                      : Decision.Reason == crOwner   ? T::WhyOwner
                      : Decision.Reason == crReplace ? T::WhyReplace
                                                     : T::WhyInside;
    throw TFolderRefused(Refusal(Decision.Path, Why, Decision.Who));
}

bool TInstallSecurity::MakeFolders(const std::string& Folder, std::vector<std::string>& Made, std::string& Cause,
                                   bool WithFolder) {
    if (FChecked != Folder) Check(Folder);
    // Each missing folder is made new through the held one above it, with its
    // descriptor from its creation, and held in turn; one that someone made
    // since the check is refused, never taken over.
    for (std::size_t Index = FExisting; Index < FChain.size() - (WithFolder ? 0 : 1); ++Index) {
        const std::string& Path = FChain[Index];
        const std::size_t Own = Index - FExisting;  // among the levels this run made
        if (Own < FMadeLevels.size()) {
            if (DirectoryExists(Path)) continue;
            FMadeLevels.resize(Own);
        }
        const TFolderHandle& Parent = Own == 0 ? *FHeld : *FMadeLevels.back();
        const TSecurity& Security = Index + 1 == FChain.size() ? FFolder : FParent;
        const std::string Name = ExtractFileName(Path);
        if (!Parent.MakeFolder(Name, Cause, &Security)) return false;
        std::unique_ptr<TFolderHandle> Level = Parent.Folder(Name, Cause);
        if (!Level) return false;
        FMadeLevels.push_back(std::move(Level));
        if (std::find(Made.begin(), Made.end(), Path) == Made.end()) Made.push_back(Path);
        Log(T::LogText::FolderMade, WithText(Path, Security.Text));
    }
    return true;
}

bool TInstallSecurity::ToMake(const std::string& Folder) {
    if (FChecked != Folder) Check(Folder);
    return FChain.size() > 1 && (FExisting + FMadeLevels.size() < FChain.size() || !DirectoryExists(FChain.back()));
}

void TInstallSecurity::NoteMade(const std::string& Path) const {
    Log(T::LogText::FolderMade, WithText(Path, FFolder.Text));
}

void TInstallSecurity::SecureEarlier(const TFolderHandle& Root) const {
    std::string Cause;
    auto Fail = [&](const std::string& Path) { throw NotSecured(Path, Cause); };
    // What the folder held took its permissions from it: each file and
    // folder in it, and each file in those folders, gets what it takes from
    // the folder now. Links are no part of the installation and are left as
    // they are. A file that also has a name elsewhere (a hard link someone
    // made to a file of theirs, or of the system's) is not the
    // installation's to take over: the upgrade is refused before anything is
    // secured, naming it, and the folder stays as it was for an administrator to look at.
    struct TItem {
        const TFolderHandle* Folder;
        std::string Name;
        const TSecurity* Security;
    };
    std::vector<std::unique_ptr<TFolderHandle>> Subs;
    std::vector<TItem> Items;
    auto Collect = [&](const TFolderHandle& Folder, bool InRoot) {
        for (const std::string& Name : Folder.Entries()) {
            const TEntryKind Kind = Folder.Kind(Name);
            if (Kind == ekLink || Kind == ekAbsent) continue;
            if (!Folder.Securable(Name, Cause)) Fail(Folder.NameOf(Name));
            const TSecurity& Security = Kind == ekFolder ? FFolder : InRoot && IsDataFile(Name) ? FData : FFile;
            Items.push_back({&Folder, Name, &Security});
        }
    };
    Collect(Root, true);
    for (const std::string& Name : Root.Entries()) {
        if (Root.Kind(Name) != ekFolder) continue;
        std::unique_ptr<TFolderHandle> Sub = Root.Folder(Name, Cause);
        if (!Sub) Fail(Root.NameOf(Name));
        Collect(*Sub, false);
        Subs.push_back(std::move(Sub));
    }
    if (!Root.SetOwnSecurity(FFolder, Cause)) Fail(ExcludeTrailingBackslash(Root.Path()));
    Log(T::LogText::FolderSecured, WithText(ExcludeTrailingBackslash(Root.Path()), FFolder.Text));
    // Each is checked again on the handle that secures it.
    for (const TItem& Item : Items) {
        if (!Item.Folder->SetSecurity(Item.Name, *Item.Security, Cause)) Fail(Item.Folder->NameOf(Item.Name));
        Log(T::LogText::EntrySecured, WithText(Item.Folder->NameOf(Item.Name), Item.Security->Text));
    }
}

void TInstallSecurity::GiveData(const TFolderHandle& Folder, const std::string& Name, const std::string& Shown) const {
    if (!FMachineWide) return;
    std::string Cause;
    if (!Folder.SetSecurity(Name, FData, Cause)) throw NotSecured(Shown, Cause);
    Log(T::LogText::DataRight, WithText(Shown, FData.Text));
}
