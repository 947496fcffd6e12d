#include "installer/repeat_run.h"

#include "archive/sha256.h"
#include "installer/install_folder.h"
#include "installer/install_record.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;
namespace L = InstallerText::LogText;

// The files the repeat-run rule checks: the two programs an install
// places, and the copy of the installer that the entry runs.
constexpr const char* kPrograms[] = {T::ServerProgram, T::ConfigProgram, T::UninstallCopy};

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

}  // namespace

int CompareVersions(const std::string& A, const std::string& B) {
    std::size_t I = 0, J = 0;
    while (I < A.size() || J < B.size()) {
        if (I >= A.size()) return -1;
        if (J >= B.size()) return 1;
        const std::size_t EndA = std::min(A.find('.', I), A.size()), EndB = std::min(B.find('.', J), B.size());
        const std::string PartA = A.substr(I, EndA - I), PartB = B.substr(J, EndB - J);
        const bool NumberA = !PartA.empty() && PartA.find_first_not_of("0123456789") == std::string::npos;
        const bool NumberB = !PartB.empty() && PartB.find_first_not_of("0123456789") == std::string::npos;
        if (NumberA && NumberB) {
            // Leading zeros say nothing; the longer number is the larger.
            const std::string X = PartA.substr(std::min(PartA.find_first_not_of('0'), PartA.size()));
            const std::string Y = PartB.substr(std::min(PartB.find_first_not_of('0'), PartB.size()));
            if (X.size() != Y.size()) return X.size() < Y.size() ? -1 : 1;
            if (X != Y) return X < Y ? -1 : 1;
        } else if (PartA != PartB) {
            return PartA < PartB ? -1 : 1;
        }
        I = EndA + 1;
        J = EndB + 1;
    }
    return 0;
}

std::string InstalledVersion(const TInstalled& Installed) {
    if (Installed.Recorded && Installed.RecordVersioned) return Installed.RecordVersion;
    if (Installed.EntryHere && Installed.EntryVersioned) return Installed.EntryVersion;
    return std::string();
}

TRunDecision DecideRun(const TRunRequest& Request, const TInstalled& Installed) {
    TRunDecision Decision;
    // Never back to an older version unasked: /FORCE downgrades, the window asks.
    const std::string Current = Installed.Present ? InstalledVersion(Installed) : std::string();
    if (!Request.Force && !Request.Sealed.empty() && !Current.empty() && CompareVersions(Request.Sealed, Current) < 0) {
        Decision.Plan = rpOlder;
        Decision.Why.push_back(FormatMessage1(L::InstalledVersion, Current));
        return Decision;
    }
    // A person at the window always installs; so does whoever asked to.
    if (!Request.Unattended || !Installed.Present) return Decision;
    if (Request.Force) {
        Decision.Why.push_back(L::Reinstall);
        return Decision;
    }
    // Media that name no version cannot tell a repeat run from an upgrade.
    if (Request.Sealed.empty() || !Installed.Recorded) return Decision;
    // The folder's last committed install must be the sealed version: the
    // record is the folder's own (trusted before it was read); the entry is
    // what that install wrote, and is checked as one of its parts.
    if (!Installed.RecordVersioned || Installed.RecordVersion != Request.Sealed) {
        Decision.Why.push_back(FormatMessage1(
            L::InstalledVersion, Installed.RecordVersioned && !Installed.RecordVersion.empty() ? Installed.RecordVersion : "-"));
        return Decision;
    }
    for (const TInstalled::TProgram& Program : Installed.Programs)
        if (Program.Recorded.empty() || Program.Now != Program.Recorded) Decision.Differ.push_back(Program.Name);
    Decision.Shortcut = !Installed.ShortcutWhole;
    Decision.Entry = !Installed.EntryWhole;
    if (Decision.Differ.empty() && !Decision.Shortcut && !Decision.Entry) {
        Decision.Plan = rpNothing;
        return Decision;
    }
    for (const std::string& Name : Decision.Differ) Decision.Why.push_back(FormatMessage1(L::ProgramDiffers, Name));
    if (Decision.Shortcut)
        Decision.Why.push_back(FormatMessage1(L::ShortcutDiffers, Installed.Shortcut.empty() ? T::StartupShortcut
                                                                                            : Installed.Shortcut));
    if (Decision.Entry) Decision.Why.push_back(FormatMessage1(L::EntryDiffers, T::EntryKey));
    if (Request.Repair || Decision.EntryOnly()) {
        Decision.Plan = rpRepair;
        Decision.Why.push_back(L::Repairing);
    }
    return Decision;
}

std::string StreamSum(TFileStream& Source) {
    TSha256 Sum;
    char Buffer[65536];
    Source.Seek(0, soBeginning);
    while (std::size_t Got = Source.Read(Buffer, sizeof Buffer)) Sum.Update(Buffer, Got);
    Source.Seek(0, soBeginning);
    return TSha256::Hex(Sum.Final());
}

std::string FileSum(const TFolderHandle& Folder, const std::string& Name) {
    if (Folder.Kind(Name) != ekFile) return std::string();
    try {
        std::unique_ptr<TFileStream> File = Folder.OpenFile(Name, fmOpenReadShared);
        return StreamSum(*File);
    } catch (const Exception&) {
        return std::string();
    }
}

TInstalled ReadInstalled(TInstallFolder& Folder, const TInstallRecord& Record) {
    TInstalled Installed;
    const TFolderHandle& Root = Folder.Root();
    Installed.Present = Root.Kind(T::ServerAlias) == ekFile || Root.Kind(T::ServerProgram) == ekFile;
    // Only what the run trusts decides: the entry in the root this run
    // writes (the other root is another kind of run's, which anyone of that
    // kind may have written), when it names this folder.
    TRegistry Registry(EntryRoot());
    std::string Location;
    if (Registry.ReadString(T::EntryKey, "InstallLocation", Location) &&
        SameText(ExcludeTrailingBackslash(Location), ExcludeTrailingBackslash(Folder.Path()))) {
        Installed.EntryHere = true;
        Installed.EntryVersioned = Registry.ReadString(T::EntryKey, "DisplayVersion", Installed.EntryVersion);
    }
    const TRecordedInstall Recorded = RecordedInstall(Record.Runs());
    Installed.Recorded = Recorded.Installed;
    Installed.RecordVersioned = Recorded.Described && !Recorded.Version.empty();
    Installed.RecordVersion = Recorded.Version;
    for (const char* Name : kPrograms) {
        TInstalled::TProgram Program{Name, Recorded.SumOf(Name), FileSum(Root, Name)};
        // A copy placed before its sum was kept: whole when it is there.
        if (Program.Recorded.empty() && SameText(Program.Name, T::UninstallCopy)) Program.Recorded = Program.Now;
        Installed.Programs.push_back(Program);
    }
    Installed.Shortcut = Recorded.Shortcut;
    Installed.ShortcutWhole =
        !Recorded.Shortcut.empty() && ShortcutLeadsTo(Recorded.Shortcut, Folder.Path() + T::ServerProgram);
    // The entry as that install wrote it: its size is the set's, and not compared.
    if (Installed.EntryHere && Installed.RecordVersioned)
        Installed.EntryWhole = EntrySays(Registry, EntryOf(Folder.Path(), Installed.RecordVersion, 0));
    return Installed;
}
