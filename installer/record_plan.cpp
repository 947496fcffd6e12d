// What taking back, completing or finishing a run of the record means, as a
// plan of actions that each name only a name relative to the folder (or the
// start-up shortcut, or the entry by its root), and carrying that plan out
// through the folder held open.
#include <algorithm>

#include "installer/install_folder.h"
#include "installer/install_record.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

// How many folders right above the installation folder the fresh install
// that made it made too: they go with it, each when empty.
unsigned FoldersMadeAbove(const std::vector<TRecordRun>& Runs) {
    unsigned Above = 0;
    for (const TRecordRun& Run : Runs)
        for (const TRecordStep& Step : Run.Steps)
            if (Step.Kind == skHome) Above = Step.Size;
    return Above;
}

namespace T = InstallerText;

TRegistryRoot RootNamed(const std::string& Name) { return Name == "HKLM" ? rrLocalMachine : rrCurrentUser; }

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

void Push(std::vector<TAction>& Plan, TActionKind Kind, const std::string& Path, int Step,
          const std::string& Aside = std::string()) {
    Plan.push_back(TAction{Kind, Path, Aside, Step});
}

// The actions that undo one step of an install.
void UndoStep(std::vector<TAction>& Plan, const TRecordStep& Step, int Index) {
    switch (Step.Kind) {
        case skHome: Push(Plan, akRemoveHome, std::string(), Index); break;
        case skFolder: Push(Plan, akRemoveEmptyFolder, Step.Path, Index); break;
        case skStaging: Push(Plan, akRemoveStaging, Step.Path, Index); break;
        case skFile:
            for (const std::string& Work : Step.Work) Push(Plan, akRemoveFile, Work, Index);
            Push(Plan, akRemoveFile, Step.Path, Index);
            break;
        case skReplace:
            for (const std::string& Work : Step.Work) Push(Plan, akRemoveFile, Work, Index);
            Push(Plan, akPutBack, Step.Path, Index, Step.Aside);
            break;
        case skShortcut:
            if (Step.Mode == "new") Push(Plan, akRemoveShortcut, Step.Path, Index);
            // The earlier one back, byte for byte, from its file kept beside it.
            if (Step.Mode == "earlier" && !Step.Aside.empty()) Push(Plan, akPutBackShortcut, Step.Path, Index, Step.Aside);
            break;
        case skEntry:
            Push(Plan, Step.Mode == "new" ? akDeleteEntry : akPutBackEntry, Step.Path, Index, Step.Tag);
            break;
        default: break;
    }
}

}  // namespace

std::vector<TAction> PlanTakeBack(const TRecordRun& Run) {
    std::vector<TAction> Plan;
    for (int I = static_cast<int>(Run.Steps.size()) - 1; I >= 0; --I) {
        const TRecordStep& Step = Run.Steps[static_cast<std::size_t>(I)];
        // A removal changes nothing but what it moved aside until it commits.
        if (Run.Uninstall()) {
            if (Step.Kind == skMove) Push(Plan, akMoveBack, Step.Path, I, Step.Aside);
            continue;
        }
        UndoStep(Plan, Step, I);
    }
    return Plan;
}

std::vector<TAction> PlanCompletion(const TRecordRun& Run) {
    std::vector<TAction> Plan;
    for (int I = static_cast<int>(Run.Steps.size()) - 1; I >= 0; --I) {
        const TRecordStep& Step = Run.Steps[static_cast<std::size_t>(I)];
        for (const std::string& Work : Step.Work) Push(Plan, akRemoveFile, Work, I);
        if (Step.Kind == skReplace) Push(Plan, akRemoveFile, Step.Aside, I);
        if (Step.Kind == skStaging) Push(Plan, akRemoveStaging, Step.Path, I);
        if (Step.Kind == skEntry && Step.Mode == "earlier") Push(Plan, akDropEntryCopy, Step.Path, I, Step.Tag);
        if (Step.Kind == skShortcut && !Step.Aside.empty()) Push(Plan, akDropShortcutCopy, Step.Path, I, Step.Aside);
        // What the run says is done is done: the entry and the shortcut as it
        // wrote them, again where a cut took them away.
        if (Step.Kind == skEntry && Step.Described) Push(Plan, akEnsureEntry, Step.Path, I);
        if (Step.Kind == skShortcut && Step.Mode != "remove") Push(Plan, akEnsureShortcut, Step.Path, I);
    }
    return Plan;
}

std::vector<TAction> PlanRemoval(const TRecordRun& Run) {
    std::vector<TAction> Plan;
    const int Count = static_cast<int>(Run.Steps.size());
    for (int I = 0; I < Count; ++I)
        if (Run.Steps[static_cast<std::size_t>(I)].Kind == skMove)
            Push(Plan, akRemoveProgram, Run.Steps[static_cast<std::size_t>(I)].Aside, I);
    for (int I = 0; I < Count; ++I)
        if (Run.Steps[static_cast<std::size_t>(I)].Kind == skFolder)
            Push(Plan, akRemoveEmptyFolder, Run.Steps[static_cast<std::size_t>(I)].Path, I);
    for (int I = 0; I < Count; ++I)
        if (Run.Steps[static_cast<std::size_t>(I)].Kind == skShortcut)
            Push(Plan, akRemoveShortcut, Run.Steps[static_cast<std::size_t>(I)].Path, I);
    // The entry goes last, when everything else has gone.
    for (int I = 0; I < Count; ++I)
        if (Run.Steps[static_cast<std::size_t>(I)].Kind == skEntry)
            Push(Plan, akDeleteEntry, Run.Steps[static_cast<std::size_t>(I)].Path, I);
    if (Run.Kind == "uninstall-purge") Push(Plan, akRemoveHome, std::string(), -1);
    return Plan;
}

namespace {

// Whether the two files of Folder hold the same bytes.
bool SameContent(const TFolderHandle& Folder, const std::string& A, const std::string& B) {
    try {
        std::unique_ptr<TFileStream> First = Folder.OpenFile(A, fmOpenReadShared);
        std::unique_ptr<TFileStream> Second = Folder.OpenFile(B, fmOpenReadShared);
        if (First->Size() != Second->Size()) return false;
        char X[65536], Y[65536];
        for (;;) {
            std::size_t Got = First->Read(X, sizeof X);
            if (Second->Read(Y, Got) != Got || !std::equal(X, X + Got, Y)) return false;
            if (Got == 0) return true;
        }
    } catch (const Exception&) {
        return false;
    }
}

// Removes what is in the run's own folder of new files, and the folders in
// it, through their handles: a link goes as a link.
void EmptyFolder(const TFolderHandle& Folder, int Depth) {
    for (const std::string& Name : Folder.Entries()) {
        if (Folder.Kind(Name) == ekFolder && Depth < 8) {
            std::string Cause;
            if (std::unique_ptr<TFolderHandle> Inner = Folder.Folder(Name, Cause)) EmptyFolder(*Inner, Depth + 1);
            Folder.RemoveFolder(Name);
        } else {
            Folder.Remove(Name);
        }
    }
}

}  // namespace

bool TInstallRecord::Carry(const TAction& Action, const TRecordRun& Run) {
    const std::string Server = FPath + T::ServerProgram;
    if (Action.Kind == akRemoveShortcut) {
        // Only a shortcut that starts this installation's server is this installation's.
        if (!ShortcutExists(Action.Path)) return true;
        if (!ShortcutLeadsTo(Action.Path, Server)) return true;
        return RemoveShortcut(Action.Path);
    }
    if (Action.Kind == akPutBackShortcut || Action.Kind == akDropShortcutCopy) {
        // Kept by the run beside the shortcut, as a plain file; a link there is not the run's.
        return Action.Kind == akPutBackShortcut ? PutBackShortcut(Action.Aside, Action.Path)
                                                : RemoveShortcutCopy(Action.Aside);
    }
    if (Action.Kind == akEnsureShortcut) {
        // Another installation's shortcut stays as it is.
        if (ShortcutLeadsTo(Action.Path, Server)) return true;
        if (ShortcutExists(Action.Path)) return true;
        try {
            TShellLink Link;
            Link.SetPath(Server);
            Link.SetWorkingDirectory(FPath);
            std::string Cause;
            return Link.Save(Action.Path, Cause);
        } catch (const Exception&) {
            return false;
        }
    }
    if (Action.Kind == akEnsureEntry) {
        const TRecordStep& Step = Run.Steps[static_cast<std::size_t>(Action.Step)];
        TRegistry Registry(RootNamed(Action.Path));
        std::string Location;
        // Another installation's entry stays as it is.
        if (Registry.ReadString(T::EntryKey, "InstallLocation", Location) &&
            !SameText(ExcludeTrailingBackslash(Location), ExcludeTrailingBackslash(FPath)))
            return true;
        const TUninstallEntry Entry = EntryOf(FPath, Step.Version, Step.Size);
        if (EntryWritten(Registry, Entry)) return true;
        return WriteEntry(Registry, Entry) && EntryWritten(Registry, Entry);
    }
    if (Action.Kind == akDeleteEntry || Action.Kind == akPutBackEntry || Action.Kind == akDropEntryCopy) {
        TRegistry Registry(RootNamed(Action.Path));
        // A key removed is on the disk once the key above it is.
        auto Gone = [&Registry](const char* Key) {
            Registry.Flush(ExcludeTrailingBackslash(ExtractFilePath(Key)));
            return !Registry.KeyExists(Key);
        };
        // The run's own copy of the earlier entry; none for a record that named no tag.
        const std::string Copy = Action.Aside.empty() ? std::string() : EntryCopy(Action.Aside);
        if (Action.Kind == akDropEntryCopy) return Copy.empty() || DropEntryCopy(Registry, Action.Aside);
        // Only an entry that names this folder (or names none) is this installation's.
        std::string Location;
        const bool There = Registry.KeyExists(T::EntryKey);
        const bool Ours = !There || !Registry.ReadString(T::EntryKey, "InstallLocation", Location) ||
                          Location.empty() || SameText(ExcludeTrailingBackslash(Location), ExcludeTrailingBackslash(FPath));
        if (Action.Kind == akDeleteEntry) return !There || !Ours || (Registry.DeleteKey(T::EntryKey) && Gone(T::EntryKey));
        if (Copy.empty() || !Registry.KeyExists(Copy)) return true;
        uint32_t Whole = 0;
        // A copy cut short: the entry was not yet touched.
        if (Ours && Registry.ReadInteger(Copy, kEntryKept, Whole) && Whole == 1) {
            // The earlier entry whole: its values back, the ones it did not have gone.
            bool Written = true;
            for (const char* Name : kEntryStrings) {
                std::string Value;
                Written = (Registry.ReadString(Copy, Name, Value) ? Registry.WriteString(T::EntryKey, Name, Value)
                                                                              : Registry.DeleteValue(T::EntryKey, Name)) &&
                          Written;
            }
            for (const char* Name : kEntryNumbers) {
                uint32_t Value = 0;
                Written = (Registry.ReadInteger(Copy, Name, Value) ? Registry.WriteInteger(T::EntryKey, Name, Value)
                                                                               : Registry.DeleteValue(T::EntryKey, Name)) &&
                          Written;
            }
            if (!Written || !Registry.Flush(T::EntryKey)) return false;
        }
        return DropEntryCopy(Registry, Action.Aside);
    }
    if (Action.Kind == akRemoveHome) {
        // The record goes before the folder it lives in; a record that holds
        // other runs keeps the folder.
        if (FRuns.size() > 1 && !(FRuns.back().Uninstall() && FRuns.back().Committed)) return true;
        const unsigned Above = FoldersMadeAbove(FRuns);
        Remove();
        FFolder.CloseAndRemove(Above);
        return true;
    }
    if (FFolder.Closed()) return true;
    std::string Leaf;
    if (Action.Kind == akRemoveEmptyFolder || Action.Kind == akRemoveStaging) {
        const TFolderHandle& Root = FFolder.Root();
        FFolder.Release(Action.Path);
        const TEntryKind Kind = Root.Kind(Action.Path);
        if (Kind == ekAbsent) return true;
        // A link at the name is not the run's folder; it stays.
        if (Kind != ekFolder) return Action.Kind == akRemoveEmptyFolder;
        if (Action.Kind == akRemoveStaging) {
            std::string Cause;
            if (std::unique_ptr<TFolderHandle> Staging = Root.Folder(Action.Path, Cause)) EmptyFolder(*Staging, 0);
        }
        // A folder someone else put something into stays theirs.
        return Root.RemoveFolder(Action.Path) || Action.Kind == akRemoveEmptyFolder;
    }
    const TFolderHandle* Folder = FFolder.FolderOf(Action.Path, Leaf);
    // Its folder is gone, or is no folder of the installation: nothing of the run is there.
    if (Folder == nullptr) return true;
    switch (Action.Kind) {
        case akRemoveFile:
            // Only a file is what the run made: a link or a folder there is someone else's.
            return Folder->Kind(Leaf) != ekFile || Folder->Remove(Leaf);
        case akPutBack: {
            std::string AsideLeaf;
            FFolder.FolderOf(Action.Aside, AsideLeaf);
            // Never moved aside: the earlier file is in place.
            if (Folder->Kind(AsideLeaf) != ekFile) return true;
            if (Folder->Kind(Leaf) == ekFile && SameContent(*Folder, Leaf, AsideLeaf)) return Folder->Remove(AsideLeaf);
            return Folder->Rename(AsideLeaf, Leaf, true);
        }
        case akMoveBack: {
            std::string AsideLeaf;
            FFolder.FolderOf(Action.Aside, AsideLeaf);
            if (Folder->Kind(AsideLeaf) != ekFile) return true;
            if (Folder->Kind(Leaf) != ekAbsent) return false;
            return Folder->Rename(AsideLeaf, Leaf, false);
        }
        case akRemoveProgram:
            if (Folder->Kind(Leaf) != ekFile || Folder->Remove(Leaf)) return true;
            // The running installer's own copy leaves the folder now and goes at the next start.
            return RemoveProgramFile(FFolder.NameOf(Action.Path)) != prNotRemoved;
        default: return true;
    }
}

std::vector<std::string> TInstallRecord::TakeBack() {
    TRecordRun* Run = Unfinished();
    if (!Run) return {};
    const TRecordRun Taken = *Run;
    const std::vector<TAction> Plan = PlanTakeBack(Taken);
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        const TAction& Action = Plan[Index];
        if (Carry(Action, Taken)) continue;
        const TRecordStep& Step = Taken.Steps[static_cast<std::size_t>(Action.Step)];
        std::vector<std::string> Left{FPath + Step.Path};
        if (!Step.Aside.empty()) Left.push_back(FPath + Step.Aside);
        // The take-back stops here, for the next run to go on with: what this
        // step and the older ones made and is still there (their work names
        // too) is named, so that the run says all it leaves.
        auto There = [&](const std::string& Relative) {
            std::string Leaf;
            const TFolderHandle* In = FFolder.Closed() ? nullptr : FFolder.FolderOf(Relative, Leaf);
            const std::string Name = FPath + Relative;
            if (In && In->Kind(Leaf) != ekAbsent && std::find(Left.begin(), Left.end(), Name) == Left.end())
                Left.push_back(Name);
        };
        There(Action.Path);
        for (const std::string& Work : Step.Work) There(Work);
        for (std::size_t Later = Index + 1; Later < Plan.size(); ++Later) {
            const TAction& Rest = Plan[Later];
            if (Rest.Kind != akRemoveFile && Rest.Kind != akRemoveStaging && Rest.Kind != akRemoveEmptyFolder) continue;
            There(Rest.Path);
        }
        return Left;
    }
    if (!FRuns.empty() && !FFolder.Closed()) DropLastRun();
    return {};
}

std::vector<std::string> TInstallRecord::Finish() {
    TRecordRun* Run = Unfinished();
    if (!Run || !Run->Committed) return {};
    const TRecordRun Finished = *Run;
    std::vector<std::string> Left;
    if (!Finished.Uninstall()) {
        for (const TAction& Action : PlanCompletion(Finished))
            if (!Carry(Action, Finished)) Left.push_back(Action.Aside.empty() ? FPath + Action.Path : Action.Aside);
        // Done only once all of it is: otherwise the next run finishes it.
        if (Left.empty()) Add(skDone);
        return Left;
    }
    std::vector<TAction> Plan = PlanRemoval(Finished);
    for (const TAction& Action : Plan) {
        if (Action.Kind == akDeleteEntry || Action.Kind == akRemoveHome) continue;
        if (!Carry(Action, Finished))
            Left.push_back(Action.Kind == akRemoveShortcut ? Action.Path
                                                           : FPath + Finished.Steps[static_cast<std::size_t>(Action.Step)].Path);
    }
    if (!Left.empty()) return Left;
    for (const TAction& Action : Plan)
        if (Action.Kind == akDeleteEntry && !Carry(Action, Finished)) Left.push_back(T::EntryKey);
    if (!Left.empty()) return Left;
    const bool Purge = Finished.Kind == "uninstall-purge";
    const unsigned Above = FoldersMadeAbove(FRuns);
    if (!Remove()) return {FileName()};
    if (Purge) FFolder.CloseAndRemove(Above);
    return Left;
}

std::string TRecovery::Message() const {
    if (!Left.empty()) {
        std::string Text = T::NotTakenBack;
        for (const std::string& Name : Left) Text += "\r" + Name;
        return Text;
    }
    return FormatMessage1(Removal ? (Completed ? T::RemovalCompleted : T::RemovalTakenBack)
                                  : (Completed ? T::RunCompleted : T::RunTakenBack),
                          Folder);
}

TRecovery RecoverUnfinished(TInstallRecord& Record) {
    TRecovery Recovery;
    TRecordRun* Run = Record.Unfinished();
    if (!Run) return Recovery;
    Recovery.Found = true;
    Recovery.Folder = ExcludeTrailingBackslash(ExtractFilePath(Record.FileName()));
    Recovery.Removal = Run->Uninstall();
    Recovery.Completed = Run->Committed;
    // The servers it closed come back, unless it removed what they run.
    for (const TRecordStep& Step : Run->Steps)
        if (Step.Kind == skServer) Recovery.Servers.push_back(Step);
    Recovery.ServersRemoved = Recovery.Removal && Recovery.Completed;
    try {
        Recovery.Left = Run->Committed ? Record.Finish() : Record.TakeBack();
    } catch (const Exception& Failure) {
        Recovery.Left.push_back(Failure.Message());
    }
    Recovery.ServerSum = RecordedInstall(Record.Runs()).SumOf(T::ServerProgram);
    return Recovery;
}

namespace {

bool UnbornName(const std::string& Name) {
    const std::string Prefix = std::string(T::HomeWork) + ".";
    if (Name.size() != Prefix.size() + 16 || Name.compare(0, Prefix.size(), Prefix) != 0) return false;
    return Name.find_first_not_of("0123456789abcdef", Prefix.size()) == std::string::npos;
}

}  // namespace

bool MakeInstallFolder(const std::string& Parent, const std::string& Name, const TSecurity* Security,
                       unsigned MadeAbove) {
    std::string Cause;
    std::unique_ptr<TFolderHandle> Above = TFolderHandle::Open(Parent, Cause, lrFollow);
    if (!Above || !TFolderHandle::ValidName(Name)) return false;
    const std::string Work = std::string(T::HomeWork) + "." + NewTag();
    if (!Above->MakeFolder(Work, Cause, Security)) return false;
    bool Begun = false;
    {
        std::unique_ptr<TInstallFolder> Home = TInstallFolder::Open(Above->NameOf(Work), Cause);
        if (Home) {
            TInstallRecord Record(*Home);
            try {
                Record.Add(skBegin, std::string(), "fresh");
                TRecordStep Made;
                Made.Kind = skHome;
                Made.Size = std::min(MadeAbove, 9u);
                Record.Add(Made);
                Begun = true;
            } catch (const Exception&) {
                Record.Remove();
            }
        }
    }
    if (Begun && Above->Rename(Work, Name, false)) {
        Above->Flush();
        return true;
    }
    // Something else has the name now: it is theirs, and the work folder goes.
    if (std::unique_ptr<TFolderHandle> Left = Above->Folder(Work, Cause)) Left->Remove(T::RecordFile);
    Above->RemoveFolder(Work);
    return false;
}

std::vector<std::string> RemoveUnbornFolders(const std::string& Parent) {
    std::vector<std::string> Removed;
    std::string Cause;
    std::unique_ptr<TFolderHandle> Above = TFolderHandle::Open(Parent, Cause, lrFollow);
    if (!Above) return Removed;
    for (const std::string& Name : Above->Entries()) {
        if (!UnbornName(Name) || Above->Kind(Name) != ekFolder) continue;
        {
            std::unique_ptr<TInstallFolder> Home = TInstallFolder::Open(Above->NameOf(Name), Cause);
            if (!Home) continue;
            const std::vector<std::string> Inside = Home->Root().Entries();
            if (!Inside.empty()) {
                // Only the record of a run that did nothing but begin, and that no run holds.
                if (Inside.size() != 1 || Inside.front() != T::RecordFile) continue;
                TInstallRecord Record(*Home);
                try {
                    if (Record.Open(true)) {
                        const std::vector<TRecordRun>& Runs = Record.Runs();
                        const bool Beginning = Runs.empty() || (Runs.size() == 1 && !Runs[0].Committed &&
                                                                std::all_of(Runs[0].Steps.begin(), Runs[0].Steps.end(),
                                                                            [](const TRecordStep& S) { return S.Kind == skHome; }));
                        if (!Beginning) continue;
                    }
                } catch (const TRecordRefused&) {
                    continue;
                }
                Record.Remove();
            }
        }
        if (Above->RemoveFolder(Name)) Removed.push_back(Above->NameOf(Name));
    }
    return Removed;
}

TRecovery RecoverFolder(const std::string& Folder) {
    std::string Cause;
    // What a run stopped while making this folder left beside it goes first.
    RemoveUnbornFolders(ExtractFileDir(ExcludeTrailingBackslash(Folder)));
    std::unique_ptr<TInstallFolder> Held = Folder.empty() ? nullptr : TInstallFolder::Open(Folder, Cause);
    if (!Held) return TRecovery();
    TInstallRecord Record(*Held);
    // A look first, which any account may take; held only when there is work to do.
    if (!Record.Open(false) || !Record.Unfinished()) return TRecovery();
    Record.Open(true);
    return RecoverUnfinished(Record);
}
