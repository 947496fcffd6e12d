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

// An earlier installation of this server: its programs, its data or its record.
bool HoldsInstallation(const std::string& Folder) {
    const std::string Dir = IncludeTrailingBackslash(Folder);
    for (const char* Name : {T::ServerProgram, T::ServerAlias, T::RecordFile})
        if (FileExists(Dir + Name)) return true;
    return false;
}

// The message a refusal ends the run with: the folder, why, what to do.
std::string Refusal(const std::string& Path, const char* Why, const std::string& Who) {
    return FormatMessage1(T::FolderNotSafe, Path) + "\r" + FormatMessage1(Why, Who) + "\r" + T::FolderWhatToDo;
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

bool MayStartServer() { return !RunningAsLocalSystem() && OnInteractiveDesktop(); }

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
    std::vector<TChainFolder> Parents;
    TChainFolder Own;
    bool Exists = false;
    // Down from the root to the first folder that is not there: the rest is this run's to make.
    for (const std::string& Path : FChain) {
        // A link anywhere in the chain leads where its owner likes, now or later.
        if (FExisting > 0 && IsLink(Path)) throw Exception(Refusal(Path, T::WhyLink, std::string()));
        if (!DirectoryExists(Path)) break;
        ++FExisting;
        TChainFolder Read{Path, {}};
        std::string Cause;
        if (!ReadSecurity(Path, Read.Security, Cause))
            throw Exception(Refusal(Path, T::WhyUnreadable, Cause));
        if (!Read.Security.Kept) Log(T::LogText::NoPermissions, Path);
        if (FExisting == FChain.size()) {
            Own = Read;
            Exists = true;
        } else {
            Parents.push_back(Read);
        }
    }
    const TChainDecision Decision =
        DecideChain(RunningAccountSid(), Parents, Exists ? &Own : nullptr, Exists && HoldsInstallation(Folder));
    // An earlier installation's folder that others can change is secured by
    // the upgrade; a record in it is theirs as much as the installer's, so
    // no run reads it, let alone carries it out.
    const bool Recorded = Decision.Verdict == cvSecure && FileExists(IncludeTrailingBackslash(Folder) + T::RecordFile);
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
    throw Exception(Refusal(Decision.Path, Why, Decision.Who));
}

bool TInstallSecurity::MakeFolders(const std::string& Folder, std::vector<std::string>& Made, std::string& Cause,
                                   bool WithFolder) {
    if (FChecked != Folder) Check(Folder);
    for (std::size_t Index = 1; Index < FChain.size() - (WithFolder ? 0 : 1); ++Index) {
        const std::string& Path = FChain[Index];
        // A folder that was checked stays as it was found, and one this run
        // made is its own; any other is made new here, and one that someone
        // made since the check is refused.
        const bool Ours = std::find(Made.begin(), Made.end(), Path) != Made.end();
        if ((Index < FExisting || Ours) && DirectoryExists(Path)) continue;
        const TSecurity& Security = Index + 1 == FChain.size() ? FFolder : FParent;
        if (!CreateSecuredDir(Path, Security, Cause)) return false;
        if (std::find(Made.begin(), Made.end(), Path) == Made.end()) Made.push_back(Path);
        Log(T::LogText::FolderMade, WithText(Path, Security.Text));
    }
    return true;
}

bool TInstallSecurity::ToMake(const std::string& Folder) {
    if (FChecked != Folder) Check(Folder);
    return FChain.size() > 1 && (FExisting < FChain.size() || !DirectoryExists(FChain.back()));
}

void TInstallSecurity::NoteMade(const std::string& Path) const {
    Log(T::LogText::FolderMade, WithText(Path, FFolder.Text));
}

void TInstallSecurity::SecureEarlier(const TFolderHandle& Root) const {
    std::string Cause;
    auto Fail = [&](const std::string& Path) {
        throw Exception(FormatMessage1(T::FolderNotSecured, Path), Cause);
    };
    if (!Root.SetOwnSecurity(FFolder, Cause)) Fail(ExcludeTrailingBackslash(Root.Path()));
    Log(T::LogText::FolderSecured, WithText(ExcludeTrailingBackslash(Root.Path()), FFolder.Text));
    // What the folder held took its permissions from it: each gets what it
    // takes from the folder now. Links are no part of the installation and are left as they are.
    auto SecureFiles = [&](const TFolderHandle& Folder, bool InRoot) {
        for (const std::string& Name : Folder.Entries()) {
            const TEntryKind Kind = Folder.Kind(Name);
            if (Kind != ekFile && Kind != ekFolder) continue;
            const TSecurity& Security =
                Kind == ekFolder ? FFolder : InRoot && IsDataFile(Name) ? FData : FFile;
            if (!Folder.SetSecurity(Name, Security, Cause)) Fail(Folder.NameOf(Name));
            Log(T::LogText::EntrySecured, WithText(Folder.NameOf(Name), Security.Text));
        }
    };
    SecureFiles(Root, true);
    for (const std::string& Name : Root.Entries()) {
        if (Root.Kind(Name) != ekFolder) continue;
        std::unique_ptr<TFolderHandle> Sub = Root.Folder(Name, Cause);
        if (!Sub) Fail(Root.NameOf(Name));
        SecureFiles(*Sub, false);
    }
}

void TInstallSecurity::GiveData(const TFolderHandle& Folder, const std::string& Name, const std::string& Shown) const {
    if (!FMachineWide) return;
    std::string Cause;
    if (!Folder.SetSecurity(Name, FData, Cause)) throw Exception(FormatMessage1(T::FolderNotSecured, Shown), Cause);
    Log(T::LogText::DataRight, WithText(Shown, FData.Text));
}
