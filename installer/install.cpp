// The install procedure: a fresh install or an upgrade from the archive set
// on the installation media. It ends installed, or with the folder as it was
// found (an upgrade: with the earlier version still in place), and says which
// in one outcome; the window only shows it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <map>

#include "archive/texts.h"
#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/media_stage.h"
#include "installer/registration.h"
#include "installer/folder_name.h"
#include "installer/install_folder.h"
#include "installer/install_security.h"
#include "installer/repeat_run.h"
#include "installer/server_close.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;

// The files an upgrade saves into BACKUP, in this order.
constexpr const char* kSavedFiles[] = {T::ServerProgram, T::ConfigProgram, T::ServerAlias, T::ServerLog,
                                       T::ServerIndex,   T::ServerInfo,    T::ServerUsers};

// Buttons stay as they were left, however the procedure ends.
struct TBusy {
    TControl& Button;
    explicit TBusy(TControl& B) : Button(B) { Button.SetEnabled(false); }
    ~TBusy() { Button.SetEnabled(true); }
};

// Ends the procedure with an outcome other than a plain failure.
struct TStop : Exception {
    TOutcomeKind Kind;
    TStop(TOutcomeKind K, std::string Message) : Exception(std::move(Message)), Kind(K) {}
};

// Windows names files case-insensitively.
bool SameFileName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

// Failures that come from the media rather than from the machine.
bool MediaFault(const std::string& Message) {
    for (const char* Sign : {ArchiveText::BadCompression, ArchiveText::MalformedBlock, PlatformText::StreamReadError})
        if (Message.find(Sign) != std::string::npos) return true;
    // A volume that differs from the sealed manifest, found as the restore opens it.
    const std::string Damaged = ArchiveText::VolumeDamaged;
    if (Message.compare(0, Damaged.find("%s"), Damaged, 0, Damaged.find("%s")) == 0) return true;
    return Message == ArchiveText::CannotReadArchive;
}

}  // namespace

void CopyFileStream(const std::string& From, const std::string& To, TFileMode SourceMode) {
    TFileStream Source(From, SourceMode);
    // The copy takes To's name only once it is whole: a copy that fails (a
    // full disk) never leaves a half-written program or backup behind. Its
    // work name is made new, so nothing put there beforehand is written through.
    std::string Temporary = WorkName(To, NewTag(), T::CopySuffix);
    std::unique_ptr<TFileStream> Target;
    try {
        Target = std::make_unique<TFileStream>(Temporary, fmCreateNew);
    } catch (const Exception&) {
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
    }
    try {
        char Buffer[65536];
        while (std::size_t Got = Source.Read(Buffer, sizeof Buffer)) Target->WriteBuffer(Buffer, Got);
        Target.reset();
    } catch (const Exception&) {
        Target.reset();
        RemoveFile(Temporary);
        throw;
    }
    if (!RenameFile(Temporary, To)) {
        RemoveFile(Temporary);
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
    }
}

bool FileInUse(const std::string& Name) {
    if (!FileExists(Name)) return false;
    try {
        TFileStream Probe(Name, fmOpenWrite);
    } catch (const Exception&) {
        return true;
    }
    return false;
}

bool FileInUse(const TFolderHandle& Folder, const std::string& Name) {
    // Only a plain file can be a program someone runs; nothing else is opened.
    if (Folder.Kind(Name) != ekFile) return false;
    try {
        Folder.OpenFile(Name, fmOpenReadExclusive);
    } catch (const Exception&) {
        return true;
    }
    return false;
}

namespace {

// Copies Source into Folder as Leaf: written whole under the work name
// Temporary (made new), then given Leaf's name in one step (replacing what is
// there only with Replace). Named in messages as Shown.
void CopyInto(TFileStream& Source, const TFolderHandle& Folder, const std::string& Temporary, const std::string& Leaf,
              bool Replace, const std::string& Shown) {
    std::unique_ptr<TFileStream> Target;
    try {
        Target = Folder.OpenFile(Temporary, fmCreateNew);
    } catch (const Exception& Failure) {
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Shown), Failure.Cause());
    }
    try {
        char Buffer[65536];
        while (std::size_t Got = Source.Read(Buffer, sizeof Buffer)) Target->WriteBuffer(Buffer, Got);
        // On the disk before it takes the name: what the commit says is there, is.
        if (!Target->FlushToDisk()) throw Exception(PlatformText::StreamWriteError, PlatformText::CauseDevice);
        Target.reset();
    } catch (const Exception& Failure) {
        Target.reset();
        Folder.Remove(Temporary);
        // A full disk is said as such, naming the file it stopped (a backup's too).
        if (Failure.Cause().find(PlatformText::CauseDiskFull) != std::string::npos)
            throw Exception(FormatMessage1(T::DiskFull, Shown), Failure.Cause());
        throw;
    }
    if (!Folder.Rename(Temporary, Leaf, Replace)) {
        Folder.Remove(Temporary);
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Shown));
    }
}

std::string LeafOf(const std::string& Relative) {
    std::string Folder, Leaf;
    SplitRelative(Relative, Folder, Leaf);
    return Leaf;
}

// The programs whose sums the record keeps: the two in the folder itself,
// which the repeat-run rule checks and a restart runs, and the installer's
// copy that the entry runs.
bool KeptWithSum(const std::string& Relative) {
    return SameFileName(Relative, T::ServerProgram) || SameFileName(Relative, T::ConfigProgram) ||
           SameFileName(Relative, T::UninstallCopy);
}

}  // namespace

std::vector<std::string> TfrmMain::RestoreWhole(const std::string& Archive, std::shared_ptr<const TFolderHandle> Into,
                                                const std::string& Final) {
    // Every file entry the restore offers must be there afterwards. An entry
    // the restore passes by (refused by its attribute rule, or its folder not
    // made) raises nothing there: the installer is the one that must not call
    // that installed.
    std::vector<std::string> Offered;
    std::map<std::string, std::string> Failed;  // file, and the cause when the restore gave one
    auto Offer = [&Offered](const std::string& Filename) {
        if (std::find(Offered.begin(), Offered.end(), Filename) == Offered.end()) Offered.push_back(Filename);
    };
    BackupFile.OnRestoreFile = [&](TBackupFile&, std::string& Filename, int32_t, bool& DoRestore) {
        Offer(Filename);
        if (!DoRestore) Failed.emplace(Filename, std::string());
    };
    BackupFile.OnFileFailed = [&](TBackupFile&, const std::string& Filename, const std::string& Reason) {
        Offer(Filename);
        Failed[Filename] = Reason;
    };
    // Each further volume is named in the log. Checked media have their own
    // handler, which reads the copies; otherwise the volume is asked for as
    // the component itself would ask. Nobody answers in an unattended run:
    // the volume is taken where the set says it is, or the run ends as media missing.
    FMissingVolume.clear();
    TNeedDiskEvent Staged = BackupFile.OnNeedDisk;
    BackupFile.OnNeedDisk = [this, Staged](TBackupFile& Sender, uint16_t DiskID, bool& Continue) {
        char Disk[8];
        std::snprintf(Disk, sizeof Disk, "%03u", static_cast<unsigned>(DiskID));
        const std::string Next = ChangeFileExt(Sender.ArchiveName, std::string(".") + Disk);
        if (Staged) {
            Staged(Sender, DiskID, Continue);
        } else if (Unattended()) {
            Continue = FileExists(Next);
            if (!Continue) FMissingVolume = Next;
        } else {
            Continue = MessageDlgInfo(FormatMessage1(ArchiveText::InsertDisk, std::to_string(DiskID)), mbOKCancel) ==
                       mrOk;
        }
        if (Continue && FileExists(Next)) Log(T::LogText::Volume, Next);
    };
    BackupFile.OnProgress = [this](TBackupFile&, std::string Name, TPercentage Percent, bool& Continue) {
        StatusBar1.SetText(Name.empty() ? std::string() : Name + "  " + std::to_string(Percent) + "%");
        // Closing the window stops the restore after its current block.
        if (CloseRequested()) Continue = false;
    };
    struct TUnhook {
        TBackupFile& Component;
        TNeedDiskEvent Disk;  // the handler the restore had before, given back
        ~TUnhook() {
            Component.OnRestoreFile = nullptr;
            Component.OnFileFailed = nullptr;
            Component.OnProgress = nullptr;
            Component.OnNeedDisk = Disk;
        }
    } Unhook{BackupFile, Staged};

    Log(T::LogText::Volume, Archive);
    const std::string IntoPrefix = Into->Path();
    // The names the restore wrote, in its folder: nothing else goes into place.
    auto Written = [&](const std::string& Name) {
        return Name.size() > IntoPrefix.size() && Name.compare(0, IntoPrefix.size(), IntoPrefix) == 0 &&
               Into->Kind(Name.substr(IntoPrefix.size())) == ekFile;
    };
    // Each file is named where it goes once the set is whole.
    auto Shown = [&](const std::string& Name) {
        return Name.compare(0, IntoPrefix.size(), IntoPrefix) == 0 ? Final + Name.substr(IntoPrefix.size()) : Name;
    };
    // Each file's data is on the disk before it takes its name.
    BackupFile.FlushFiles = true;
    try {
        BackupFile.Restore(Archive, Into);
    } catch (const TMediaRefused&) {
        StatusBar1.SetText("");
        throw;
    } catch (const Exception& Failure) {
        StatusBar1.SetText("");
        // A full disk is said as such, with the file it stopped: the
        // restore's own text would speak of reading the archive.
        for (const std::string& Name : Offered) {
            auto Cause = Failed.find(Name);
            if (Cause == Failed.end() || Cause->second.find(PlatformText::CauseDiskFull) == std::string::npos) continue;
            Log(T::LogText::Refused, Shown(Name) + " (" + Cause->second + ")");
            throw TStop(ocFailed, FormatMessage1(T::DiskFull, Shown(Name)));
        }
        throw TStop(MediaFault(Failure.Message()) ? ocMediaMissing : ocFailed, Failure.Message());
    }
    StatusBar1.SetText("");
    for (const std::string& Name : Offered) {
        auto Cause = Failed.find(Name);
        const bool Whole = Cause == Failed.end() && Written(Name);
        if (Whole && FQuietRestore) continue;
        Log(Whole ? T::LogText::Restored : T::LogText::Refused,
            Whole || Cause == Failed.end() || Cause->second.empty() ? Shown(Name)
                                                                       : Shown(Name) + " (" + Cause->second + ")");
    }
    if (!FMissingVolume.empty())
        throw TStop(ocMediaMissing, FormatMessage1(T::VolumeNotFound, FMissingVolume));
    // A restore that stopped early has not installed the server.
    if (BackupFile.Stopped()) throw TStop(ocCancelled, CloseRequested() ? std::string() : T::Interrupted);

    std::string Missing;
    std::vector<std::string> Restored;
    for (const std::string& Name : Offered) {
        auto Cause = Failed.find(Name);
        if (Cause == Failed.end() && Written(Name)) {
            Restored.push_back(Name.substr(IntoPrefix.size()));
            continue;
        }
        if (!Missing.empty()) Missing += "\r";
        Missing += FormatMessage1(T::NotWritten, Shown(Name));
        if (Cause != Failed.end() && !Cause->second.empty()) Missing += "\r" + Cause->second;
    }
    if (!Missing.empty()) throw Exception(Missing);
    return Restored;
}

void TfrmMain::ReplacePrograms(const TFolderHandle& Tmp) {
    // Both new programs must be there before either old one is touched.
    for (const char* Name : {T::ServerProgram, T::ConfigProgram})
        if (Tmp.Kind(Name) != ekFile)
            throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Tmp.NameOf(Name)));
    // Each old program is kept aside until the run ends: a failure puts both back.
    for (const char* Name : {T::ServerProgram, T::ConfigProgram}) {
        std::unique_ptr<TFileStream> Source = Tmp.OpenFile(Name, fmOpenReadExclusive);
        PlaceCopy(*Source, FFolder->Root(), Name, true);
        Log(T::LogText::Replaced, FDestDir + Name);
    }
}

TRecordStep TfrmMain::Placing(const TFolderHandle& Folder, const std::string& Leaf, const std::string& Relative,
                              const std::string& Sum) {
    // Nothing is ever written through a link, nor over a folder.
    const TEntryKind Kind = Folder.Kind(Leaf);
    if (Kind != ekAbsent && Kind != ekFile)
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FFolder->NameOf(Relative)),
                        Kind == ekLink ? PlatformText::CauseLink : PlatformText::CauseIsAFolder);
    TRecordStep Step;
    Step.Kind = Kind == ekFile ? skReplace : skFile;
    Step.Path = Relative;
    Step.Tag = NewTag();
    Step.Sum = Sum;
    DeriveNames(Step);
    return Step;
}

void TfrmMain::PlaceCopy(TFileStream& Source, const TFolderHandle& Folder, const std::string& Relative,
                         bool KeepByCopy) {
    const std::string Leaf = LeafOf(Relative);
    const TRecordStep Step = Placing(Folder, Leaf, Relative, KeptWithSum(Relative) ? StreamSum(Source) : std::string());
    FRecord->Add(Step);
    if (Step.Kind == skReplace) {
        const std::string Aside = LeafOf(Step.Aside);
        if (KeepByCopy) {
            // The earlier file stays in place until the new one takes its name.
            std::unique_ptr<TFileStream> Earlier = Folder.OpenFile(Leaf, fmOpenReadExclusive);
            CopyInto(*Earlier, Folder, Aside + T::CopySuffix, Aside, false, FFolder->NameOf(Step.Aside));
        } else if (!Folder.Rename(Leaf, Aside, false)) {
            throw Exception(FormatMessage1(PlatformText::CannotOpenFile, FFolder->NameOf(Relative)));
        }
    }
    CopyInto(Source, Folder, LeafOf(Step.Work.front()), Leaf, Step.Kind == skReplace,
             FFolder->NameOf(Relative));
}

void TfrmMain::PlaceMove(const TFolderHandle& From, const std::string& Name, const TFolderHandle& Folder,
                         const std::string& Relative) {
    const std::string Leaf = LeafOf(Relative);
    std::string Sum;
    if (KeptWithSum(Relative)) {
        Sum = FileSum(From, Name);
        if (Sum.empty()) throw Exception(FormatMessage1(PlatformText::CannotOpenFile, From.NameOf(Name)));
    }
    const TRecordStep Step = Placing(Folder, Leaf, Relative, Sum);
    // A read-only file is never written over, as the restore itself would not.
    if (Step.Kind == skReplace && Folder.FileGetAttr(Leaf) != -1 && (Folder.FileGetAttr(Leaf) & faReadOnly))
        throw Exception(FormatMessage1(T::NotWritten, FFolder->NameOf(Relative)));
    FRecord->Add(Step);
    if (Step.Kind == skReplace && !Folder.Rename(Leaf, LeafOf(Step.Aside), false))
        throw Exception(FormatMessage1(PlatformText::CannotOpenFile, FFolder->NameOf(Relative)));
    if (!From.Rename(Name, Folder, Leaf, false))
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FFolder->NameOf(Relative)));
}

// What one install knows as it goes through its phases.
struct TInstallRun {
    TInstallRun(TfrmMain& Form, std::string TheFolder) : Folder(std::move(TheFolder)), Disks{Form.BackupFile} {}
    ~TInstallRun() = default;

    const std::string Folder;  // the one spelling of the folder, whatever way it was typed
    TInstallOutcome Outcome;
    // Who may change the folder, the folders above it and what goes in it.
    TInstallSecurity Security;
    bool SecureEarlier = false;  // an earlier version's folder that others can change, to be secured
    // Until the record is begun, only the folders made are to be taken back;
    // from then on the record says what this run changed.
    std::vector<std::string> Made;
    bool MadeHome = false;  // the run made the folder itself, its record in it
    std::unique_ptr<TInstallFolder> Held;
    std::unique_ptr<TInstallRecord> Record;
    bool Begun = false;
    bool Earlier = false;  // an installation (or its kept data) is there
    std::unique_ptr<TMediaStage> Media;
    TRunDecision Decision;
    bool Repairing = false;
    bool FromProgram = false;  // the program carries its set and no set lies beside it
    std::string Archive;       // the first volume the restore reads
    // The disk handler and the manifest the restore had before, given back
    // however the run ends.
    struct TDiskHook {
        TBackupFile& Component;
        TNeedDiskEvent Saved = Component.OnNeedDisk;
        ~TDiskHook() {
            Component.OnNeedDisk = Saved;
            Component.Manifest.reset();
        }
    } Disks;
};

TInstallOutcome TfrmMain::Install() {
    FServer = std::make_unique<TServerClose>(ServerClose, [this](const std::string& Line) {
        if (OnLog) OnLog(Line);
    });
    if (CutRun.Found && CutRun.Left.empty() && !CutRun.ServersRemoved)
        FServer->Adopt(CutRun.Folder, CutRun.Servers, CutRun.ServerSum);
    CutRun = TRecovery();
    TInstallRun Run(*this, SpelledFolder(NormalFolder(EdtCaminho.Text())));
    Run.Security.OnLog = [this](const char* Pattern, const std::string& Arg) { Log(Pattern, Arg); };
    struct TUnrecord {
        TfrmMain& Form;
        ~TUnrecord() {
            Form.FRecord = nullptr;
            Form.FFolder = nullptr;
        }
    } Unrecord{*this};
    TInstallOutcome& Outcome = Run.Outcome;
    // The phases, in this order; the window and the silent runs only answer
    // the questions they ask. Each one before the record begins refuses with
    // nothing changed.
    try {
        DecideFolder(Run);   // whose folder it is: decided before anything in it is read
        HoldFolder(Run);     // made where missing (with its descriptor), and held to the end
        RecoverCutRun(Run);  // a run cut short in it finished first
        DecideKind(Run);     // fresh, upgrade, repair, or nothing to do
        FindMedia(Run);      // the first disk, asked for where it is not
        CheckInUse(Run);     // a running program keeps its file; the server refused or closed
        StageMedia(Run);     // sealed media copied and checked before anything changes
        ChangeFolder(Run);   // every change written in the record before it is made
        Commit(Run);         // what the run says is there, is
    } catch (const TStop& Stop) {
        Outcome.Kind = Stop.Kind;
        Outcome.Message = Stop.Message();
    } catch (const TMediaRefused& Refused) {
        // Unattended, nobody gave up on a disk: it was not there.
        Outcome.Kind = Refused.Cancelled && !Unattended() ? ocCancelled : ocMediaMissing;
        Outcome.Message = Refused.Message();
    } catch (const Exception& Failure) {
        Outcome.Kind = ocFailed;
        Outcome.Message = Failure.Message();
        // The system's "cannot open" text alone does not say that another program holds the file.
        if (Failure.Cause() == PlatformText::CauseInUse) Outcome.Message += std::string("\r") + T::FileInUseByAnother;
    }
    StatusBar1.SetText("");
    TakeBackUnlessInstalled(Run);
    StartServersAgain(Run);
    LetGo(Run);
    return Outcome;
}

void TfrmMain::DecideFolder(TInstallRun& Run) {
    const std::string& Folder = Run.Folder;
    // A folder without its drive would be taken from wherever the
    // installer happens to run: say so, rather than make it there.
    if (!Folder.empty() && !FolderAbsolute(Folder)) throw Exception(FormatMessage1(T::FolderNotAbsolute, Folder));
    // The installer's own names in it must fit, or nothing is made at all.
    if (!FolderFits(Folder)) throw Exception(FormatMessage1(T::FolderTooLong, Folder));
    // All users' start-up folder is the machine's, for a machine-wide install alone.
    if (AllUsersStartup && !MachineWideRun()) throw Exception(T::AllUsersNeedsAdministrator);
    // Before anything is read or changed: the folder and those above it may hold the installation.
    Run.SecureEarlier = !Folder.empty() && Run.Security.Check(Folder);
    // What a run stopped while making this folder left beside it goes first.
    if (!Folder.empty())
        for (const std::string& Left : RemoveUnbornFolders(ExtractFileDir(ExcludeTrailingBackslash(Folder))))
            Log(T::LogText::LeftoverRemoved, Left);
}

void TfrmMain::HoldFolder(TInstallRun& Run) {
    // Makes the folder with its missing parents, each with its descriptor,
    // and holds it. The folder itself is made with its record already in it,
    // saying that this run made it: a run stopped at any instant leaves no
    // folder nobody knows of.
    const std::string& Folder = Run.Folder;
    const std::string Home = ExcludeTrailingBackslash(Folder);
    std::string Cause;
    bool Ok = !Folder.empty() && Run.Security.MakeFolders(Folder, Run.Made, Cause, false);
    if (Ok && Run.Security.ToMake(Folder)) {
        const std::string Parent = ExtractFileDir(Home);
        // The folders made right above it go with it when it is removed.
        unsigned Above = 0;
        for (std::string Level = Parent; std::find(Run.Made.begin(), Run.Made.end(), Level) != Run.Made.end();
             Level = ExtractFileDir(Level))
            ++Above;
        Run.MadeHome = Parent != Home && MakeInstallFolder(Parent, ExtractFileName(Home), &Run.Security.Subfolder(), Above);
        if (Run.MadeHome) {
            Run.Security.NoteMade(Home);
            if (std::find(Run.Made.begin(), Run.Made.end(), Home) == Run.Made.end()) Run.Made.push_back(Home);
        }
        Ok = Run.MadeHome || Run.Security.MakeFolders(Folder, Run.Made, Cause, true);
    }
    // Nothing can be installed into a folder that is not there.
    if (!Ok) throw Exception(PlatformText::CannotCreateDir, Cause);
    Run.Record.reset();
    Run.Held = TInstallFolder::Open(Folder, Cause);
    if (!Run.Held)
        throw Exception(Cause == PlatformText::CauseLink ? FormatMessage1(T::FolderIsLink, Home)
                                                         : std::string(PlatformText::CannotCreateDir),
                        Cause);
    FFolder = Run.Held.get();
    Run.Record = std::make_unique<TInstallRecord>(*Run.Held);
    Run.Record->Open();
    FDestDir = IncludeTrailingBackslash(Folder);
    FSourceDir = IncludeTrailingBackslash(FSourceDir);
}

void TfrmMain::RecoverCutRun(TInstallRun& Run) {
    // A folder this run made holds only this run's beginning.
    if (!Run.MadeHome) {
        TRecovery Recovery = RecoverUnfinished(*Run.Record);
        if (Recovery.Found) {
            Log(T::LogText::Recovered, Recovery.Message());
            if (!Recovery.Left.empty()) throw Exception(Recovery.Message());
            if (!Recovery.ServersRemoved) FServer->Adopt(Recovery.Folder, Recovery.Servers, Recovery.ServerSum);
            // Taking back a fresh install removes the folder it made: this run makes it again.
            if (Run.Held->Closed()) HoldFolder(Run);
        }
    }
    FRecord = Run.Record.get();
    Run.Begun = Run.MadeHome;
}

void TfrmMain::DecideKind(TInstallRun& Run) {
    const TFolderHandle& Root = Run.Held->Root();
    // Kept data without programs (a removal that kept the data) is an
    // upgrade without earlier programs.
    Run.Earlier = Root.Kind(T::ServerAlias) == ekFile || Root.Kind(T::ServerProgram) == ekFile;
    Log(T::LogText::Source, FSourceDir);
    Log(T::LogText::Destination, FDestDir);

    // A program that carries its set is its own media, unless a set lies beside it.
    Run.Media = std::make_unique<TMediaStage>(FProgramFile);
    // The version is what the vendor sealed into the program, nothing else.
    FVersion = Run.Media->Sealed() ? Run.Media->Manifest().Version : std::string();
    if (!FVersion.empty()) Log(T::LogText::Version, FVersion);

    // A silent run over the version installed, with its programs whole,
    // changes nothing, running server or not; /REPAIR puts back only what differs.
    Run.Decision = DecideRun(TRunRequest{Unattended(), Repair, Force, FVersion},
                             Run.Earlier ? ReadInstalled(*Run.Held, *Run.Record) : TInstalled());
    for (const std::string& Why : Run.Decision.Why)
        if (OnLog) OnLog(Why);
    if (Run.Decision.Plan == rpOlder) {
        const std::string Current = InstalledVersion(ReadInstalled(*Run.Held, *Run.Record));
        const std::string Folder = ExcludeTrailingBackslash(FDestDir);
        auto Say = [&](const char* Pattern) {
            std::string Text = Pattern;
            for (const std::string* Arg : std::initializer_list<const std::string*>{&Current, &Folder, &FVersion}) {
                const std::string::size_type At = Text.find("%s");
                if (At != std::string::npos) Text.replace(At, 2, *Arg);
            }
            return Text;
        };
        // The person at the window may go back; nobody else does unasked.
        if (Unattended()) {
            Run.Outcome.Unchanged = true;
            throw TStop(ocNewerInstalled, Say(T::NewerInstalled));
        }
        if (MessageDlgInfo(Say(T::AskDowngrade), mbOKCancel) != mrOk) throw TStop(ocCancelled, std::string());
        Run.Decision = TRunDecision();
    }
    if (Run.Decision.Plan == rpNothing) {
        Run.Outcome.Unchanged = true;
        throw TStop(ocInstalled,
                    FormatMessage1(FormatMessage1(T::AlreadyInstalled, FVersion), ExcludeTrailingBackslash(FDestDir)));
    }
    Run.Repairing = Run.Decision.Plan == rpRepair;
    FQuietRestore = Run.Repairing;
    if (!Run.Repairing) Log(Run.Earlier ? T::LogText::Upgrade : T::LogText::Fresh, "");
}

bool TfrmMain::Replaces(const TInstallRun& Run, const char* Name) const {
    return Run.Earlier && (!Run.Repairing || std::any_of(Run.Decision.Differ.begin(), Run.Decision.Differ.end(),
                                                         [Name](const std::string& D) { return SameFileName(D, Name); }));
}

void TfrmMain::FindMedia(TInstallRun& Run) {
    Run.FromProgram = Run.Media->CarriesSet() && !FileExists(FSourceDir + T::ArchiveName);
    if (!Run.FromProgram && !FileExists(FSourceDir + T::ArchiveName)) {
        std::string Source = FSourceDir;
        // A folder typed without its final "\" is still that folder.
        if (InputQuery(T::DiskCaption, FormatMessage1(T::DiskPrompt, T::FirstDisk), Source))
            FSourceDir = IncludeTrailingBackslash(Source);
        // Without the archive nothing can be installed: say so, before any
        // backup, restore or shortcut is made.
        if (!FileExists(FSourceDir + T::ArchiveName))
            throw TStop(ocMediaMissing, FormatMessage1(PlatformText::CannotOpenFile, FSourceDir + T::ArchiveName));
    }
    Run.Archive = FSourceDir + T::ArchiveName;
}

void TfrmMain::CheckInUse(TInstallRun& Run) {
    const TFolderHandle& Root = Run.Held->Root();
    // A configuration program that runs keeps its file: that is said before anything changes.
    if (Replaces(Run, T::ConfigProgram) && TServerClose::Running(Root, T::ConfigProgram))
        throw Exception(FormatMessage1(PlatformText::CannotOpenFile, FDestDir + T::ConfigProgram),
                        PlatformText::CauseInUse);
    // The server that runs is refused here, or closed with /CLOSESERVER once
    // every other check has passed, just before the first change.
    if (Replaces(Run, T::ServerProgram)) {
        std::string Refusal;
        TOutcomeKind Kind = ocServerRunning;
        if (!FServer->Check(Root, Refusal, Kind)) throw TStop(Kind, Refusal);
    }
}

void TfrmMain::CloseServers(TInstallRun& Run) {
    // The servers a run cut short closed are this run's to start again: a
    // cut here leaves them in this run's record.
    for (const TProgramProcess& P : FServer->Closed()) Run.Record->Add(TServerClose::StepOf(P, FDestDir));
    if (!Replaces(Run, T::ServerProgram)) return;
    std::string Refusal;
    TOutcomeKind Kind = ocServerRunning;
    if (!FServer->Free(Run.Held->Root(), Refusal, Kind,
                       [&](const TProgramProcess& P) { Run.Record->Add(TServerClose::StepOf(P, FDestDir)); }))
        throw TStop(Kind, Refusal);
}

void TfrmMain::StageMedia(TInstallRun& Run) {
    // With a manifest sealed into the program, the whole set is copied and
    // checked before anything is changed, and the restore reads the copies.
    if (!Run.Media->Sealed()) return;
    TMediaStage& Media = *Run.Media;
    Media.OnChecking = [this](const std::string& Disk) {
        StatusBar1.SetText(FormatMessage1(T::CheckingDisk, Disk));
        ProcessMessages();
    };
    Run.Archive = Media.Stage(Run.FromProgram ? std::string() : Run.Archive);
    StatusBar1.SetText("");
    BackupFile.OnNeedDisk = [&Media](TBackupFile& Sender, uint16_t Disk, bool& Continue) {
        Media.NeedDisk(Sender, Disk, Continue);
    };
    // The copies are held and private, and checked once more as they
    // are read: a byte that differs is refused wherever it came from.
    BackupFile.Manifest = Media.Manifest();
}

const TFolderHandle& TfrmMain::Subfolder(TInstallRun& Run, const std::string& Name) {
    // TMP and BACKUP: taken as they are when they are real folders, made when missing.
    const TFolderHandle& Root = Run.Held->Root();
    std::string Cause;
    if (Root.Kind(Name) == ekAbsent) {
        Run.Record->Add(skFolder, Name);
        if (!Root.MakeFolder(Name, Cause, &Run.Security.Subfolder()))
            throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Root.NameOf(Name)), Cause);
        Run.Security.NoteMade(Root.NameOf(Name));
    }
    const TFolderHandle* Sub = Run.Held->Sub(Name, &Cause);
    if (Sub == nullptr)
        throw Exception(Cause == PlatformText::CauseLink ? FormatMessage1(T::FolderIsLink, Root.NameOf(Name))
                                                         : FormatMessage1(PlatformText::CannotCreateFile, Root.NameOf(Name)),
                        Cause);
    return *Sub;
}

void TfrmMain::ChangeFolder(TInstallRun& Run) {
    const TFolderHandle& Root = Run.Held->Root();
    const bool Earlier = Run.Earlier;
    const bool Repairing = Run.Repairing;
    // What in an earlier version's folder would refuse the upgrade is found
    // before anything is closed or changed.
    if (Run.SecureEarlier) Run.Security.CheckEarlier(Root);
    // From here every change is written in the record before it is made.
    if (!Run.Begun) Run.Record->Add(skBegin, std::string(), Earlier ? "upgrade" : "fresh");
    Run.Begun = true;
    CloseServers(Run);
    // The vendor's folder above, and an earlier version's folder that others
    // can change, are secured (what a running server held is free now)
    // before the upgrade changes anything else.
    if (Run.SecureEarlier) Run.Security.SecureEarlier(Root);
    if (Run.Security.VendorToSecure()) Run.Security.SecureVendor();
    const std::string TmpName = ExcludeTrailingBackslash(T::TempFolder);
    const std::string BackupName = ExcludeTrailingBackslash(T::BackupFolder);
    const TFolderHandle* Tmp = nullptr;
    // A repair leaves BACKUP and TMP as they are.
    if (Repairing) {
        PutBackParts(Run);
        return;
    }
    if (Earlier) {
        Tmp = &Subfolder(Run, TmpName);
        const TFolderHandle& Backup = Subfolder(Run, BackupName);
        // What is not there (programs removed with the data kept) has no backup.
        for (const char* Name : kSavedFiles) {
            if (Root.Kind(Name) != ekFile) continue;
            std::unique_ptr<TFileStream> Source = Root.OpenFile(Name, fmOpenReadExclusive);
            PlaceCopy(*Source, Backup, T::BackupFolder + std::string(Name), false);
            Log(T::LogText::BackedUp, FDestDir + T::BackupFolder + Name);
        }
    }
    const std::string Final = Earlier ? T::TempFolder : "";
    TRecordStep Staging;
    std::vector<std::string> Restored;
    std::shared_ptr<TFolderHandle> New = StageSet(Run, Final, Staging, Restored);
    // The data files of a fresh install get their users' right before they take their place.
    if (!Earlier)
        for (const std::string& Name : Restored)
            if (IsDataFile(Name)) Run.Security.GiveData(*New, Name, FDestDir + Name);
    // Only what the restore wrote goes into place.
    const TFolderHandle& Into = Earlier ? *Tmp : Root;
    for (const std::string& Name : Restored) PlaceMove(*New, Name, Into, Final + Name);
    New.reset();
    Root.RemoveFolder(Staging.Path);
    if (Earlier) ReplacePrograms(*Tmp);

    CreateStartupShortcut();
    Register();
}

std::shared_ptr<TFolderHandle> TfrmMain::StageSet(TInstallRun& Run, const std::string& Final, TRecordStep& Staging,
                                                  std::vector<std::string>& Restored) {
    // The set is restored into the run's own folder, made new under a name
    // nobody can guess; its files go into place only once it is whole.
    const TFolderHandle& Root = Run.Held->Root();
    Staging.Kind = skStaging;
    Staging.Tag = NewTag();
    DeriveNames(Staging);
    Run.Record->Add(Staging);
    std::string Cause;
    if (!Root.MakeFolder(Staging.Path, Cause, &Run.Security.Subfolder()))
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Root.NameOf(Staging.Path)), Cause);
    std::shared_ptr<TFolderHandle> New = Root.Folder(Staging.Path, Cause);
    if (!New) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Root.NameOf(Staging.Path)), Cause);
    New->MatchExactly();
    Restored = RestoreWhole(Run.Archive, New, FDestDir + Final);
    Run.Record->Add(skSetWhole);
    return New;
}

void TfrmMain::PutBackParts(TInstallRun& Run) {
    const TFolderHandle& Root = Run.Held->Root();
    const TRunDecision& Decision = Run.Decision;
    std::vector<std::string> FromSet;
    for (const std::string& Name : Decision.Differ)
        if (!SameFileName(Name, T::UninstallCopy)) FromSet.push_back(Name);
    // The programs from the set, restored whole first; the rest of the set
    // goes with the run's folder once it commits.
    if (!FromSet.empty()) {
        TRecordStep Staging;
        std::vector<std::string> Restored;
        std::shared_ptr<TFolderHandle> New = StageSet(Run, std::string(), Staging, Restored);
        for (const std::string& Name : FromSet) {
            if (New->Kind(Name) != ekFile) throw Exception(FormatMessage1(T::NotWritten, FDestDir + Name));
            if (FileSum(*New, Name) == FileSum(Root, Name)) continue;
            PlaceMove(*New, Name, Root, Name);
            Log(T::LogText::PutBack, FDestDir + Name);
        }
    }
    // The installer's copy from this program (a run of that very copy has
    // nothing to copy it from).
    const std::string Copy = FDestDir + T::UninstallCopy;
    if (FromSet.size() != Decision.Differ.size() && !SameFileName(ProgramFileName(), Copy)) {
        TFileStream Source(ProgramFileName(), fmOpenReadShared);
        PlaceCopy(Source, Root, T::UninstallCopy, false);
        Log(T::LogText::PutBack, Copy);
    }
    if (Decision.Shortcut) Log(T::LogText::PutBack, CreateStartupShortcut());
    if (Decision.Entry) {
        RegisterEntry();
        Log(T::LogText::EntryAgain, "");
    }
}

void TfrmMain::Commit(TInstallRun& Run) {
    const TFolderHandle& Root = Run.Held->Root();
    // Each file the run placed is there, and on the disk with its name,
    // before the run says so.
    for (const TRecordStep& Step : Run.Record->Runs().back().Steps) {
        if (Step.Kind != skFile && Step.Kind != skReplace) continue;
        std::string Leaf;
        const TFolderHandle* Placed = Run.Held->FolderOf(Step.Path, Leaf);
        if (Placed == nullptr || Placed->Kind(Leaf) != ekFile)
            throw Exception(FormatMessage1(T::NotWritten, FDestDir + Step.Path));
    }
    for (const char* Name : {T::TempFolder, T::BackupFolder}) {
        const std::string Sub = ExcludeTrailingBackslash(Name);
        if (const TFolderHandle* Held = Root.Kind(Sub) == ekFolder ? Run.Held->Sub(Sub) : nullptr) Held->Flush();
    }
    Root.Flush();
    Run.Record->Add(skCommit);
    Run.Record->Finish();
    for (const TRecordStep& Step : Run.Record->Runs().back().Steps)
        if (Step.Kind == skFolder || Step.Kind == skFile) Run.Outcome.Created.push_back(FDestDir + Step.Path);
    Run.Outcome.Kind = ocInstalled;
    Run.Outcome.Message = !Run.Repairing ? std::string(T::Success)
                          : Run.Decision.EntryOnly()
                              ? FormatMessage1(FormatMessage1(T::EntryRepaired, FVersion), ExcludeTrailingBackslash(FDestDir))
                              : std::string(T::Repaired);
    Run.Outcome.StartsServer = !Run.Repairing;
}

void TfrmMain::TakeBackUnlessInstalled(TInstallRun& Run) {
    TInstallOutcome& Outcome = Run.Outcome;
    if (Outcome.Installed() || !Run.Begun || !Run.Record || !Run.Record->Unfinished()) return;
    for (const TRecordStep& Step : Run.Record->Runs().back().Steps)
        if (Step.Kind == skFolder || Step.Kind == skFile) Outcome.Created.push_back(FDestDir + Step.Path);
    try {
        Outcome.LeftBehind = Run.Record->TakeBack();
    } catch (const Exception& Failure) {
        Outcome.LeftBehind.push_back(Failure.Message());
    }
    // An upgrade says whether the installed version is still the one that runs.
    if (Run.Earlier && Outcome.Kind == ocFailed)
        Outcome.Message += "\r\r" + (Outcome.LeftBehind.empty()
                                         ? std::string(T::EarlierStillInstalled)
                                         : FormatMessage1(T::EarlierNotPutBack, Outcome.LeftBehind.front()));
}

void TfrmMain::StartServersAgain(TInstallRun& Run) {
    // Every server closed for this run comes back, running what the run left
    // in place: the new program, or the earlier one put back.
    std::string Expected;
    if (Run.Outcome.Installed() && Run.Record && !Run.Record->Runs().empty())
        for (const TRecordStep& Step : Run.Record->Runs().back().Steps)
            if ((Step.Kind == skFile || Step.Kind == skReplace) && SameFileName(Step.Path, T::ServerProgram))
                Expected = Step.Sum;
    FServer->StartAgain(Run.Held && !Run.Held->Closed() ? &Run.Held->Root() : nullptr, Expected);
}

void TfrmMain::LetGo(TInstallRun& Run) {
    if (Run.Outcome.Installed()) return;
    // The folders made before the record began (or that the record made
    // and the take-back left), each when nothing else is in it: let go of
    // first (a folder held open cannot be removed).
    // Each is removed through the held folder above it, and only while it
    // is still the folder made: never by its path, which someone may have
    // led elsewhere meanwhile.
    Run.Record.reset();
    const std::string Home = ExcludeTrailingBackslash(Run.Folder);
    bool HomeLeft = false;
    if (Run.MadeHome && Run.Held) HomeLeft = Run.Held->Closed() ? !Run.Held->Gone() : !Run.Held->CloseAndRemove();
    Run.Held.reset();
    std::vector<std::string> Left = Run.Security.RemoveMadeAndLetGo();
    if (HomeLeft) Left.insert(Left.begin(), Home);
    Run.Outcome.Created.insert(Run.Outcome.Created.begin(), Run.Made.begin(), Run.Made.end());
    Run.Outcome.LeftBehind.insert(Run.Outcome.LeftBehind.end(), Left.begin(), Left.end());
}

void TfrmMain::btnStartClick() {
    TBusy Busy(btnStart);
    FLastOutcome = Install();
    const TInstallOutcome& Outcome = *FLastOutcome;
    std::string Text = Outcome.Text();
    if (!Text.empty()) MessageDlgInfo(Text, mbOK);
    if (!Outcome.Installed()) return;
    // Nothing was changed, the servers closed for the run are back as they
    // ran, or a repair: a server that did not run is not started.
    if (Outcome.Unchanged || FServer->AnyClosed() || !Outcome.StartsServer) {
        Close();
        return;
    }
    // Never two: one that runs already (started meanwhile) is the server.
    if (!TProgramProcesses(FDestDir + T::ServerProgram).Find().empty()) {
        Log(T::LogText::AlreadyStarted, FDestDir + T::ServerProgram);
        Close();
        return;
    }
    // The server just installed, wherever the user put it.
    if (NoLaunch) {
        Log(T::LogText::NotStarted, FDestDir + T::ServerProgram);
    } else if (const char* Why = ServerNotStartedWhy()) {
        // It would run with more rights than its users, or where none of them sees it.
        Log(Why, FDestDir + T::ServerProgram);
    } else {
        LaunchProgram(FDestDir + T::ServerProgram, "", FDestDir, swShow);
        Log(T::LogText::Started, FDestDir + T::ServerProgram);
    }
    Close();
}

void TfrmMain::Log(const char* Pattern, const std::string& Arg) {
    if (OnLog) OnLog(FormatMessage1(Pattern, Arg));
}

void TfrmMain::Register() {
    // The copy that the entry's command runs; the installer may already be
    // running from there (an upgrade started from the installed copy).
    const std::string Copy = FDestDir + T::UninstallCopy;
    const std::string Self = ProgramFileName();
    try {
        if (!SameFileName(Self, Copy)) {
            TFileStream Source(Self, fmOpenReadShared);
            PlaceCopy(Source, FFolder->Root(), T::UninstallCopy, false);
        }
        Log(T::LogText::CopyKept, Copy);
    } catch (const Exception& Failure) {
        Log(T::LogText::CopyFailed, Failure.Message());
    }
    RegisterEntry();
}

void TfrmMain::RegisterEntry() {
    const TUninstallEntry Entry = EntryFor(FDestDir, FSourceDir + T::ArchiveName, FVersion);
    const TRegistryRoot Root = EntryRoot();
    TRecordStep Step;
    Step.Kind = skEntry;
    Step.Path = Root == rrLocalMachine ? "HKLM" : "HKCU";
    // What the entry says, so that a run that finishes this one can write it again.
    Step.Version = Entry.DisplayVersion;
    Step.Size = Entry.EstimatedSize;
    Step.Described = true;
    // The entry an upgrade rewrites is kept whole beside it, after the step
    // that says so and before it is touched: a take-back puts back all of it,
    // or finds the copy unmarked and the entry not yet touched.
    Step.Mode = TRegistry(Root).KeyExists(T::EntryKey) ? "earlier" : "new";
    if (Step.Mode == "earlier") Step.Tag = NewTag();
    FRecord->Add(Step);
    if (Step.Mode == "earlier") KeepEntry(Root, Step.Tag);
    if (WriteUninstallEntry(Entry))
        Log(T::LogText::Entry, Entry.QuietUninstallString);
    else
        Log(T::LogText::EntryFailed, T::EntryKey);
}
