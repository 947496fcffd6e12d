/*
 * Reverses or completes the steps that an install record lists for an unfinished run.
 * RecoverUnfinished loads the record and picks the route: a committed uninstall goes to
 * FinishRemoval, another committed run to CompleteRun, and the rest to TakeBackRun, which hands
 * each step to Undo. The undo code looks at the disk before it deletes or moves a file, so a step
 * that was recorded but not carried out counts as undone. MissingFolders, TakeBack and
 * RemoveEmptyFolders work from plain lists of paths and need no record.
 */
#include "installer/takeback.h"

#include <algorithm>
#include <cstdlib>

#include "installer/registration.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;

// The results for the entries inside are not collected: one that stays behind keeps the folder
// from being empty, so the last RemoveDir fails and reports it. Links are tested before
// DirectoryExists so that the recursion does not enter a link's target.
bool RemoveTree(const std::string& Folder) {
    if (IsLink(Folder)) return RemoveLink(Folder);
    std::string Prefix = IncludeTrailingBackslash(Folder);
    for (const std::string& Name : FolderEntries(Folder)) {
        const std::string Full = Prefix + Name;
        if (IsLink(Full))
            RemoveLink(Full);
        else if (DirectoryExists(Full))
            RemoveTree(Full);
        else
            RemoveFile(Full);
    }
    return RemoveDir(Folder);
}

// Strictly below: the added backslash keeps C:\AB from counting as below C:\A, and the size test
// excludes the folder itself. The comparison is case-sensitive.
bool Below(const std::string& Name, const std::string& Folder) {
    const std::string Prefix = IncludeTrailingBackslash(Folder);
    return Name.size() > Prefix.size() && Name.compare(0, Prefix.size(), Prefix) == 0;
}

TRegistryRoot RootNamed(const std::string& Name) { return Name == "HKLM" ? rrLocalMachine : rrCurrentUser; }

// Puts back the entry an upgrade rewrote, from the values it kept.
bool WriteEntryValues(TRegistryRoot Root, const std::vector<std::string>& Values) {
    TRegistry Registry(Root);
    // A failed write does not end the loop. The write stands before && so that it still runs once
    // Written is false, and one failure makes the final result false.
    bool Written = true;
    for (const std::string& Value : Values) {
        std::string::size_type Eq = Value.find('=');
        // A kept value is a tag character, a name, '=' and the data: "#Size=12" has Eq at 5 and
        // writes the integer 12 under Size. With Eq below 2 there is no room for both a tag and a
        // name, so the value is skipped. Only the first '=' divides, so the data may hold others.
        if (Eq == std::string::npos || Eq < 2) continue;
        const std::string Name = Value.substr(1, Eq - 1);
        const std::string Data = Value.substr(Eq + 1);
        if (Value[0] == '#')
            Written = Registry.WriteInteger(T::EntryKey, Name, static_cast<uint32_t>(std::strtoul(Data.c_str(), nullptr, 10))) && Written;
        else
            Written = Registry.WriteString(T::EntryKey, Name, Data) && Written;
    }
    return Written;
}

// Undoes one step; false when it could not.
bool Undo(const TRecordStep& Step) {
    switch (Step.Kind) {
        case skFolder:
            // A folder someone else put something into stays theirs.
            if (DirectoryExists(Step.Path) && !IsLink(Step.Path)) RemoveDir(Step.Path);
            // A folder that stays is no failure, so it does not stop the older steps from being
            // undone.
            return true;
        case skStaging:
            return !EntryExists(Step.Path) || RemoveTree(Step.Path);
        case skFile:
            if (EntryExists(Step.Path + T::CopySuffix) && !IsLink(Step.Path + T::CopySuffix))
                RemoveFile(Step.Path + T::CopySuffix);
            // Only a file is what the run made: a link or a folder there is someone else's.
            if (FileExists(Step.Path) && !IsLink(Step.Path)) return RemoveFile(Step.Path);
            return true;
        case skReplace:
            if (FileExists(Step.Path + T::CopySuffix) && !IsLink(Step.Path + T::CopySuffix))
                RemoveFile(Step.Path + T::CopySuffix);
            if (!FileExists(Step.Aside) || IsLink(Step.Aside)) return true;  // never moved: the earlier file is in place
            // When Path already holds the earlier bytes, dropping the copy kept aside is enough.
            // Files that cannot be read count as different, so the kept copy is then moved back
            // instead of being deleted.
            if (FileExists(Step.Path) && !IsLink(Step.Path) && SameContent(Step.Path, Step.Aside))
                return RemoveFile(Step.Aside);
            return MoveIntoPlace(Step.Aside, Step.Path, true);
        case skMove:
            if (!EntryExists(Step.Aside)) return true;
            // Something has taken the old name while the moved file is still aside; neither is
            // touched, and the take-back stops here.
            if (EntryExists(Step.Path)) return false;
            return MoveIntoPlace(Step.Aside, Step.Path, false);
        case skShortcut:
            // One that was there already leads to the same program in the same folder.
            return Step.Aside != "new" || RemoveShortcut(Step.Path);
        case skEntry:
            if (Step.Aside == "new") return TRegistry(RootNamed(Step.Path)).DeleteKey(T::EntryKey);
            return WriteEntryValues(RootNamed(Step.Path), Step.Values);
        default:
            return true;
    }
}

}  // namespace

std::vector<std::string> MissingFolders(const std::string& Folder) {
    std::vector<std::string> Missing;
    std::string Dir = ExcludeTrailingBackslash(Folder);
    // The same climb as the folder's creation: a drive or a root ends it.
    while (Dir.size() >= 3 && !DirectoryExists(Dir) && ExtractFilePath(Dir) != Dir) {
        Missing.push_back(Dir);
        Dir = ExcludeTrailingBackslash(ExtractFilePath(Dir));
    }
    std::reverse(Missing.begin(), Missing.end());
    return Missing;
}

std::vector<std::string> TakeBack(const std::vector<std::string>& Created) {
    std::vector<std::string> Left;
    for (auto It = Created.rbegin(); It != Created.rend(); ++It) {
        if (IsLink(*It))
            RemoveLink(*It);
        else if (DirectoryExists(*It))
            RemoveTree(*It);
        else if (FileExists(*It))
            RemoveFile(*It);
        // Inserting at the front undoes the backward walk, so Left keeps the order of Created.
        if (EntryExists(*It)) Left.insert(Left.begin(), *It);
    }
    return Left;
}

void RemoveEmptyFolders(const std::vector<std::string>& Made) {
    for (auto It = Made.rbegin(); It != Made.rend(); ++It)
        if (DirectoryExists(*It) && !IsLink(*It)) RemoveDir(*It);
}

bool SameContent(const std::string& A, const std::string& B) {
    try {
        TFileStream First(A, fmOpenReadShared);
        TFileStream Second(B, fmOpenReadShared);
        if (First.Size() != Second.Size()) return false;
        char X[65536], Y[65536];
        for (;;) {
            std::size_t Got = First.Read(X, sizeof X);
            // The second read asks for just what the first one got, so a shorter answer counts as
            // a difference. At the end of both files Got is 0, this test passes and the next line
            // reports equality.
            if (Second.Read(Y, Got) != Got || !std::equal(X, X + Got, Y)) return false;
            if (Got == 0) return true;
        }
    } catch (const Exception&) {
        return false;
    }
}

std::string AsideName(const std::string& Path) {
    std::string Name = Path + T::AsideSuffix;
    // For a.exe the names tried are a.exe.~qx, a.exe.~qx1, a.exe.~qx2 and so on. The name is only
    // found free, not reserved.
    for (int N = 1; EntryExists(Name); ++N) Name = Path + T::AsideSuffix + std::to_string(N);
    return Name;
}

std::vector<std::string> TakeBackRun(TInstallRecord& Record) {
    TRecordRun* Run = Record.Unfinished();
    if (!Run) return {};
    const bool Alone = Record.Runs().size() == 1;  // the run made the record
    const std::string Home = ExcludeTrailingBackslash(Record.Folder());
    const std::vector<TRecordStep> Steps = Run->Steps;
    bool RecordGone = false;
    for (auto It = Steps.rbegin(); It != Steps.rend(); ++It) {
        // A removal changes nothing but what it moved aside until it commits.
        if (Run->Uninstall() && It->Kind != skMove) continue;
        // The record lives in the installation folder: a record that this run
        // made goes before the folder it made.
        if (It->Kind == skFolder && Alone && !RecordGone && (It->Path == Home || Below(Home, It->Path))) {
            Record.Remove();
            RecordGone = true;
        }
        if (!Undo(*It)) {
            std::vector<std::string> Left{It->Path};
            // For these kinds the earlier content may still lie under the aside name, so both
            // places are reported.
            if (It->Kind == skReplace || It->Kind == skMove) Left.push_back(It->Aside);
            return Left;
        }
    }
    if (!RecordGone) Record.DropLastRun();
    return {};
}

void CompleteRun(TInstallRecord& Record) {
    TRecordRun* Run = Record.Unfinished();
    if (!Run || !Run->Committed) return;
    const std::vector<TRecordStep> Steps = Run->Steps;
    for (auto It = Steps.rbegin(); It != Steps.rend(); ++It) {
        if (It->Kind == skReplace && FileExists(It->Aside) && !IsLink(It->Aside)) RemoveFile(It->Aside);
        if (It->Kind == skStaging && EntryExists(It->Path)) RemoveTree(It->Path);
    }
    // Added after the deletions: a cut before this line leaves the run without its end mark, and
    // the checks above let the same clean-up be repeated.
    Record.Add(skDone);
}

// Meaningful only when Found is true, since a default TRecovery would give RunTakenBack. The four
// texts for a finished run are returned with their %s still in place for the folder; the names in
// Left follow NotTakenBack, each after a carriage return.
std::string TRecovery::Message() const {
    if (!Left.empty()) {
        std::string Text = T::NotTakenBack;
        for (const std::string& Name : Left) Text += "\r" + Name;
        return Text;
    }
    return Removal ? (Completed ? T::RemovalCompleted : T::RemovalTakenBack)
                   : (Completed ? T::RunCompleted : T::RunTakenBack);
}

TRecovery RecoverUnfinished(const std::string& Folder) {
    TRecovery Recovery;
    if (Folder.empty()) return Recovery;
    TInstallRecord Record(Folder);
    if (!Record.Load()) return Recovery;
    TRecordRun* Run = Record.Unfinished();
    if (!Run) return Recovery;
    Recovery.Found = true;
    // Both flags are read before the calls below, which change or remove the record that Run
    // points into.
    Recovery.Removal = Run->Uninstall();
    Recovery.Completed = Run->Committed;
    try {
        if (Run->Committed && Run->Uninstall())
            Recovery.Left = FinishRemoval(Record);
        else if (Run->Committed)
            CompleteRun(Record);
        else
            Recovery.Left = TakeBackRun(Record);
    } catch (const Exception& Failure) {
        // A failure while finishing becomes a line of Left, so Message reports it even when
        // Completed is true. Exceptions from opening or loading the record are outside this try
        // and reach the caller.
        Recovery.Left.push_back(Failure.Message());
    }
    return Recovery;
}
