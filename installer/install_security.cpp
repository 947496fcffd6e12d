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
#include "platform/private_folder.h"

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

// Whether Folder holds nothing but installation folders of this server,
// each with its programs or its record.
bool HoldsOnlyInstallations(const TFolderHandle& Folder) {
    const std::vector<std::string> Names = Folder.Entries();
    if (Names.empty()) return false;
    for (const std::string& Name : Names) {
        if (Folder.Kind(Name) != ekFolder) return false;
        std::string Cause;
        std::unique_ptr<TFolderHandle> Inside = Folder.Folder(Name, Cause);
        if (!Inside || (Inside->Kind(T::ServerProgram) != ekFile && Inside->Kind(T::RecordFile) != ekFile)) return false;
    }
    return true;
}

// What an installation folder holds by name: its programs, its data, the
// installer's copy, the record, and its two folders.
bool KnownInFolder(const std::string& Name) {
    for (const char* Known : {T::ServerProgram, T::ConfigProgram, T::UninstallCopy, T::RecordFile, T::ServerAlias,
                              T::ServerLog, T::ServerIndex, T::ServerInfo, T::ServerUsers})
        if (SameName(Name, Known)) return true;
    return false;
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

void TInstallSecurity::LetGo() {
    FMadeLevels.clear();
    FHeld.reset();
    FChecked.clear();
}

std::vector<std::string> TInstallSecurity::RemoveMadeAndLetGo() {
    std::vector<std::string> Left;
    while (!FMadeLevels.empty()) {
        const std::string Path = FChain[FExisting + FMadeLevels.size() - 1];
        const TFolderIdentity Same = FMadeLevels.back()->Identity();
        FMadeLevels.pop_back();
        const TFolderHandle& Above = FMadeLevels.empty() ? *FHeld : *FMadeLevels.back();
        if (!Above.RemoveFolder(ExtractFileName(Path), &Same)) Left.push_back(Path);
    }
    LetGo();
    return Left;
}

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
    TChainDecision Decision = DecideChain(RunningAccountSid(), Parents, Exists ? &Own : nullptr, Installation);
    // The vendor's folder right above an installation, as an earlier version
    // made it (with the drive root's permissions, so that every user may
    // rename it), is secured by the upgrade when nothing in it is anybody
    // else's: owned inside the model, no link (the chain has none), holding
    // only installation folders of this server. Decided as the folder it will
    // be. While others could change it, what lies below could have been
    // swapped: a record there is believed by no run (an earlier version kept none).
    FVendor = false;
    if (Decision.Verdict == cvRefuse && Decision.Reason == crReplace && Installation && !Holds(T::RecordFile) &&
        !Parents.empty() &&
        Decision.Path == Parents.back().Path && HoldsOnlyInstallations(*FHeld)) {
        FVendorFound = Parents.back().Security;
        TObjectSecurity Secured;
        ParseSecurityText(FParent.Text, Secured);
        Parents.back().Security = Secured;
        Decision = DecideChain(RunningAccountSid(), Parents, &Own, Installation);
        Parents.back().Security = FVendorFound;
        FVendor = Decision.Verdict != cvRefuse;
    }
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
    std::string Message = Refusal(Decision.Path, Why, Decision.Who);
    // A folder above that others may change is never the installer's to
    // alter here: what an administrator runs to secure it.
    if (!Recorded && Decision.Reason == crReplace) {
        std::string Lines = T::ParentWhatToDo;
        for (std::size_t At; (At = Lines.find("%s")) != std::string::npos;) Lines.replace(At, 2, Decision.Path);
        Message += "\r" + Lines;
    }
    throw TFolderRefused(Message);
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

void TInstallSecurity::SecureVendor() const {
    if (!FVendor || !FHeld) return;
    std::string Cause;
    const std::string Path = ExcludeTrailingBackslash(FHeld->Path());
    if (!FHeld->SetOwnSecurity(FParent, Cause)) throw NotSecured(Path, Cause);
    Log(T::LogText::VendorSecured, Path + " (" + SecurityTextOf(FVendorFound) + " -> " + FParent.Text + ")");
}

namespace {

// Brings an earlier version's folder into the model, every level of it,
// through the held handles: what the installation knows is secured, and
// what it does not know (or what is not a plain file or folder with one
// name) is set aside, never deleted, in a folder of its own under BACKUP.
class TEarlierFolder {
public:
    TEarlierFolder(const TFolderHandle& Root, const TSecurity& Folder, const TSecurity& File, const TSecurity& Data,
                   const std::function<void(const char*, const std::string&)>& Log)
        : FRoot(Root), FFolderSecurity(Folder), FFileSecurity(File), FDataSecurity(Data), FLog(Log) {}

    // The installation's own names, looked at before anything changes.
    void CheckOwnNames() const {
        for (const std::string& Name : FRoot.Entries()) {
            const TEntryKind Kind = FRoot.Kind(Name);
            if (KnownInFolder(Name) && Kind != ekAbsent && (Kind != ekFile || FRoot.LinkCount(Name) != 1))
                // One that is no plain file of its own (a link, a second name of
                // a file elsewhere): its content is not the installation's to
                // move or to trust.
                throw NotSecured(FRoot.NameOf(Name), Kind == ekFile   ? PlatformText::CauseOtherName
                                : Kind == ekLink ? PlatformText::CauseLink
                                                 : PlatformText::CauseNotPlain);
        }
    }

    void Secure() {
        CheckOwnNames();
        Secure(FRoot, ExcludeTrailingBackslash(FRoot.Path()), FFolderSecurity, true);
        for (const std::string& Name : FRoot.Entries()) {
            const TEntryKind Kind = FRoot.Kind(Name);
            const bool Kept = SameName(Name, ExcludeTrailingBackslash(T::TempFolder)) ||
                              SameName(Name, ExcludeTrailingBackslash(T::BackupFolder));
            if (Kept && Kind == ekFolder) {
                SecureTree(FRoot, Name, 0);
            } else if (KnownInFolder(Name) && Kind == ekFile && FRoot.LinkCount(Name) == 1) {
                Secure(FRoot, Name, IsDataFile(Name) ? FDataSecurity : FFileSecurity, false);
            } else if (Kind != ekAbsent) {
                SetAside(FRoot, Name, Name);
            }
        }
    }

private:
    void Secure(const TFolderHandle& Folder, const std::string& Name, const TSecurity& Security, bool Itself) {
        std::string Cause;
        const bool Done = Itself ? Folder.SetOwnSecurity(Security, Cause) : Folder.SetSecurity(Name, Security, Cause);
        const std::string Shown = Itself ? Name : Folder.NameOf(Name);
        if (!Done) throw NotSecured(Shown, Cause);
        FLog(Itself ? T::LogText::FolderSecured : T::LogText::EntrySecured, Shown + " (" + Security.Text + ")");
    }

    // The folder Name of Parent and every level below it: folders and plain
    // files of one name secured, anything else set aside.
    void SecureTree(const TFolderHandle& Parent, const std::string& Name, int Depth) {
        std::string Cause;
        if (Depth > kMaxDepth) throw NotSecured(Parent.NameOf(Name), PlatformText::CauseNameTooLong);
        Secure(Parent, Name, FFolderSecurity, false);
        std::unique_ptr<TFolderHandle> Folder = Parent.Folder(Name, Cause);
        if (!Folder) throw NotSecured(Parent.NameOf(Name), Cause);
        for (const std::string& Inner : Folder->Entries()) {
            // What this run sets aside is the run's own.
            if (Depth == 0 && !FAsideName.empty() && SameName(Inner, FAsideName) &&
                SameName(Name, ExcludeTrailingBackslash(T::BackupFolder)))
                continue;
            const TEntryKind Kind = Folder->Kind(Inner);
            if (Kind == ekFolder)
                SecureTree(*Folder, Inner, Depth + 1);
            else if (Kind == ekFile && Folder->LinkCount(Inner) == 1)
                Secure(*Folder, Inner, FFileSecurity, false);
            else if (Kind != ekAbsent)
                SetAside(*Folder, Inner, Folder->NameOf(Inner).substr(FRoot.Path().size()));
        }
    }

    // Moves the entry Name of Folder (a link as the link it is) into the
    // folder kept for what the installation does not know; Relative names it
    // there, its folders' names joined by "_".
    void SetAside(const TFolderHandle& Folder, const std::string& Name, std::string Relative) {
        const TFolderHandle& Aside = AsideFolder();
        for (char& C : Relative)
            if (C == '\\') C = '_';
        std::string Target = Relative;
        for (int Try = 2; Aside.Kind(Target) != ekAbsent; ++Try) Target = Relative + "." + std::to_string(Try);
        if (!Folder.Rename(Name, Aside, Target, false))
            throw NotSecured(Folder.NameOf(Name), PlatformText::CauseDenied);
        FLog(T::LogText::SetAside, Folder.NameOf(Name) + " -> " + Aside.NameOf(Target));
        // What is set aside is inside the model too, never through a link.
        if (Aside.Kind(Target) == ekFolder) SecureTree(Aside, Target, 1);
        else if (Aside.Kind(Target) == ekFile && Aside.LinkCount(Target) == 1) Secure(Aside, Target, FFileSecurity, false);
    }

    const TFolderHandle& AsideFolder() {
        if (FAside) return *FAside;
        std::string Cause;
        const std::string Backup = ExcludeTrailingBackslash(T::BackupFolder);
        if (FRoot.Kind(Backup) == ekAbsent && !FRoot.MakeFolder(Backup, Cause, &FFolderSecurity))
            throw NotSecured(FRoot.NameOf(Backup), Cause);
        FBackup = FRoot.Folder(Backup, Cause);
        if (!FBackup) throw NotSecured(FRoot.NameOf(Backup), Cause);
        FAsideName = std::string(T::UnknownFolder) + "." + RandomHex(8);
        if (!FBackup->MakeFolder(FAsideName, Cause, &FFolderSecurity))
            throw NotSecured(FBackup->NameOf(FAsideName), Cause);
        FAside = FBackup->Folder(FAsideName, Cause);
        if (!FAside) throw NotSecured(FBackup->NameOf(FAsideName), Cause);
        return *FAside;
    }

    static constexpr int kMaxDepth = 32;
    const TFolderHandle& FRoot;
    const TSecurity &FFolderSecurity, &FFileSecurity, &FDataSecurity;
    const std::function<void(const char*, const std::string&)>& FLog;
    std::unique_ptr<TFolderHandle> FBackup, FAside;
    std::string FAsideName;
};

}  // namespace

void TInstallSecurity::CheckEarlier(const TFolderHandle& Root) const {
    const std::function<void(const char*, const std::string&)> Logger = [this](const char* Pattern, const std::string& Arg) {
        Log(Pattern, Arg);
    };
    TEarlierFolder(Root, FFolder, FFile, FData, Logger).CheckOwnNames();
}

void TInstallSecurity::SecureEarlier(const TFolderHandle& Root) const {
    const std::function<void(const char*, const std::string&)> Logger = [this](const char* Pattern, const std::string& Arg) {
        Log(Pattern, Arg);
    };
    TEarlierFolder(Root, FFolder, FFile, FData, Logger).Secure();
}

void TInstallSecurity::GiveData(const TFolderHandle& Folder, const std::string& Name, const std::string& Shown) const {
    if (!FMachineWide) return;
    std::string Cause;
    if (!Folder.SetSecurity(Name, FData, Cause)) throw NotSecured(Shown, Cause);
    Log(T::LogText::DataRight, WithText(Shown, FData.Text));
}
