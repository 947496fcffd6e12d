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
#include "installer/takeback.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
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

// A folder typed with "/" is the same folder as with "\": Windows itself
// takes both, but the folder's creation climbs by "\" alone.
std::string FolderAsTyped(std::string Text) {
    std::replace(Text.begin(), Text.end(), '/', '\\');
    return Text;
}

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
    // full disk) never leaves a half-written program or backup behind.
    std::string Temporary = To + T::CopySuffix;
    std::unique_ptr<TFileStream> Target;
    try {
        Target = std::make_unique<TFileStream>(Temporary, fmCreate);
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

void TfrmMain::RestoreWhole(const std::string& Archive, const std::string& Into, const std::string& Final) {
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
    try {
        BackupFile.Restore(Archive, Into);
    } catch (const TMediaRefused&) {
        StatusBar1.SetText("");
        throw;
    } catch (const Exception& Failure) {
        StatusBar1.SetText("");
        throw TStop(MediaFault(Failure.Message()) ? ocMediaMissing : ocFailed, Failure.Message());
    }
    StatusBar1.SetText("");
    // Each file is named where it goes once the set is whole.
    const std::string IntoPrefix = IncludeTrailingBackslash(Into);
    auto Shown = [&](const std::string& Name) {
        return Name.compare(0, IntoPrefix.size(), IntoPrefix) == 0 ? Final + Name.substr(IntoPrefix.size()) : Name;
    };
    for (const std::string& Name : Offered) {
        auto Cause = Failed.find(Name);
        bool Written = Cause == Failed.end() && FileExists(Name);
        Log(Written ? T::LogText::Restored : T::LogText::Refused,
            Written || Cause == Failed.end() || Cause->second.empty() ? Shown(Name)
                                                                       : Shown(Name) + " (" + Cause->second + ")");
    }
    if (!FMissingVolume.empty())
        throw TStop(ocMediaMissing, FormatMessage1(T::VolumeNotFound, FMissingVolume));
    // A restore that stopped early has not installed the server.
    if (BackupFile.Stopped()) throw TStop(ocCancelled, CloseRequested() ? std::string() : T::Interrupted);

    std::string Missing;
    for (const std::string& Name : Offered) {
        auto Cause = Failed.find(Name);
        if (Cause == Failed.end() && FileExists(Name)) continue;
        if (!Missing.empty()) Missing += "\r";
        Missing += FormatMessage1(T::NotWritten, Shown(Name));
        if (Cause != Failed.end() && !Cause->second.empty()) Missing += "\r" + Cause->second;
    }
    if (!Missing.empty()) throw Exception(Missing);
}

void TfrmMain::ReplacePrograms() {
    const std::string Tmp = FDestDir + T::TempFolder;
    // Both new programs must be there before either old one is touched.
    for (const char* Name : {T::ServerProgram, T::ConfigProgram})
        if (!FileExists(Tmp + Name)) throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Tmp + Name));
    // Each old program is kept aside until the run ends: a failure puts both back.
    for (const char* Name : {T::ServerProgram, T::ConfigProgram}) {
        PlaceCopy(Tmp + Name, FDestDir + Name, true);
        Log(T::LogText::Replaced, FDestDir + Name);
    }
}

void TfrmMain::PlaceCopy(const std::string& From, const std::string& To, bool KeepByCopy, TFileMode SourceMode) {
    if (EntryExists(To)) {
        // Nothing is ever written through a link, nor over a folder.
        if (IsLink(To) || DirectoryExists(To)) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
        const std::string Aside = AsideName(To);
        FRecord->Add(skReplace, To, Aside);
        if (KeepByCopy) {
            // The earlier file stays in place until the new one takes its name.
            CopyFileStream(To, Aside);
        } else if (!RenameFile(To, Aside)) {
            throw Exception(FormatMessage1(PlatformText::CannotOpenFile, To));
        }
    } else {
        FRecord->Add(skFile, To);
    }
    CopyFileStream(From, To, SourceMode);
}

void TfrmMain::PlaceMove(const std::string& From, const std::string& To) {
    if (EntryExists(To)) {
        if (IsLink(To) || DirectoryExists(To)) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
        // A read-only file is never written over, as the restore itself would not.
        if (FileGetAttr(To) != -1 && (FileGetAttr(To) & faReadOnly)) throw Exception(FormatMessage1(T::NotWritten, To));
        const std::string Aside = AsideName(To);
        FRecord->Add(skReplace, To, Aside);
        if (!RenameFile(To, Aside)) throw Exception(FormatMessage1(PlatformText::CannotOpenFile, To));
    } else {
        FRecord->Add(skFile, To);
    }
    if (!MoveIntoPlace(From, To, false)) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
}

TInstallOutcome TfrmMain::Install() {
    TInstallOutcome Outcome;
    const std::string Folder = FolderAsTyped(EdtCaminho.Text());
    // Until the record is begun, only the folders made are to be taken back;
    // from then on the record says what this run changed.
    std::unique_ptr<TInstallRecord> Record;
    std::vector<std::string> Made;
    bool Earlier = false;
    struct TUnrecord {
        TInstallRecord*& Record;
        ~TUnrecord() { Record = nullptr; }
    } Unrecord{FRecord};
    try {
        // A folder without its drive would be taken from wherever the
        // installer happens to run: say so, rather than make it there.
        const bool Absolute = (Folder.size() >= 3 && Folder[1] == ':' && Folder[2] == '\\' &&
                               ((Folder[0] >= 'A' && Folder[0] <= 'Z') || (Folder[0] >= 'a' && Folder[0] <= 'z'))) ||
                              Folder.rfind("\\\\", 0) == 0;
        if (!Folder.empty() && !Absolute) throw Exception(FormatMessage1(T::FolderNotAbsolute, Folder));
        std::vector<std::string> Missing = Folder.empty() ? std::vector<std::string>() : MissingFolders(Folder);
        bool Ok = ForceDirectories(Folder);
        for (const std::string& Dir : Missing)
            if (DirectoryExists(Dir)) Made.push_back(Dir);
        // Nothing can be installed into a folder that is not there.
        if (!Ok) throw Exception(PlatformText::CannotCreateDir);

        FDestDir = Folder;
        FSourceDir = IncludeTrailingBackslash(FSourceDir);
        FDestDir = IncludeTrailingBackslash(FDestDir);

        // A run cut short in this folder is finished before anything else.
        TRecovery Recovery = RecoverUnfinished(FDestDir);
        if (Recovery.Found) {
            Log(T::LogText::Recovered, Recovery.Message());
            if (!Recovery.Left.empty()) throw Exception(Recovery.Message());
        }

        // Kept data without programs (a removal that kept the data) is an
        // upgrade without earlier programs.
        Earlier = FileExists(FDestDir + T::ServerAlias) || FileExists(FDestDir + T::ServerProgram);
        Log(T::LogText::Source, FSourceDir);
        Log(T::LogText::Destination, FDestDir);
        Log(Earlier ? T::LogText::Upgrade : T::LogText::Fresh, "");

        // A program that carries its set is its own media, unless a set lies beside it.
        TMediaStage Media(FProgramFile);
        // The version is what the vendor sealed into the program, nothing else.
        FVersion = Media.Sealed() ? Media.Manifest().Version : std::string();
        if (!FVersion.empty()) Log(T::LogText::Version, FVersion);
        bool FromProgram = Media.CarriesSet() && !FileExists(FSourceDir + T::ArchiveName);
        if (!FromProgram && !FileExists(FSourceDir + T::ArchiveName)) {
            std::string Source = FSourceDir;
            // A folder typed without its final "\" is still that folder.
            if (InputQuery(T::DiskCaption, FormatMessage1(T::DiskPrompt, T::FirstDisk), Source))
                FSourceDir = IncludeTrailingBackslash(Source);
            // Without the archive nothing can be installed: say so, before any
            // backup, restore or shortcut is made.
            if (!FileExists(FSourceDir + T::ArchiveName))
                throw TStop(ocMediaMissing, FormatMessage1(PlatformText::CannotOpenFile, FSourceDir + T::ArchiveName));
        }

        if (Earlier && FileInUse(FDestDir + T::ServerProgram)) throw TStop(ocServerRunning, T::ServerRunning);

        // With a manifest sealed into the program, the whole set is copied and
        // checked before anything is changed, and the restore reads the copies.
        std::string Archive = FSourceDir + T::ArchiveName;
        struct TDiskHook {
            TBackupFile& Component;
            TNeedDiskEvent Saved = Component.OnNeedDisk;
            ~TDiskHook() {
                Component.OnNeedDisk = Saved;
                Component.Manifest.reset();
            }
        } DiskHook{BackupFile};
        if (Media.Sealed()) {
            Media.OnChecking = [this](const std::string& Disk) {
                StatusBar1.SetText(FormatMessage1(T::CheckingDisk, Disk));
                ProcessMessages();
            };
            Archive = Media.Stage(FromProgram ? std::string() : Archive);
            StatusBar1.SetText("");
            BackupFile.OnNeedDisk = [&Media](TBackupFile& Sender, uint16_t Disk, bool& Continue) {
                Media.NeedDisk(Sender, Disk, Continue);
            };
            // The copies are held and private, and checked once more as they
            // are read: a byte that differs is refused wherever it came from.
            BackupFile.Manifest = Media.Manifest();
        }

        // From here every change is written in the record before it is made.
        Record = std::make_unique<TInstallRecord>(FDestDir);
        Record->Load();
        FRecord = Record.get();
        Record->Add(skBegin, Earlier ? "upgrade" : "fresh");
        for (const std::string& Dir : Made) Record->Add(skFolder, Dir);
        auto MakeFolder = [&](const std::string& Dir) {
            if (DirectoryExists(Dir)) return;
            Record->Add(skFolder, Dir);
            if (!CreateDir(Dir)) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Dir));
        };
        const std::string Tmp = FDestDir + T::TempFolder;
        if (Earlier) {
            MakeFolder(ExcludeTrailingBackslash(Tmp));
            MakeFolder(ExcludeTrailingBackslash(FDestDir + T::BackupFolder));
            // What is not there (programs removed with the data kept) has no backup.
            for (const char* Name : kSavedFiles) {
                if (!FileExists(FDestDir + Name)) continue;
                PlaceCopy(FDestDir + Name, FDestDir + T::BackupFolder + Name, false);
                Log(T::LogText::BackedUp, FDestDir + T::BackupFolder + Name);
            }
        }
        // The set is restored into the run's own folder; its files go into
        // place only once it is whole.
        std::string Staging = FDestDir + T::StagingFolder;
        for (int N = 1; EntryExists(Staging); ++N) Staging = FDestDir + T::StagingFolder + std::to_string(N);
        Record->Add(skStaging, Staging);
        if (!CreateDir(Staging)) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Staging));
        const std::string Final = Earlier ? Tmp : FDestDir;
        RestoreWhole(Archive, Staging, Final);
        Record->Add(skSetWhole);
        for (const std::string& Name : FolderEntries(Staging)) {
            const std::string From = IncludeTrailingBackslash(Staging) + Name;
            if (FileExists(From) && !IsLink(From)) PlaceMove(From, Final + Name);
        }
        TakeBack({Staging});
        if (Earlier) ReplacePrograms();

        CreateStartupShortcut();
        Register();
        Record->Add(skCommit);
        CompleteRun(*Record);
        for (const TRecordStep& Step : Record->Runs().back().Steps)
            if (Step.Kind == skFolder || Step.Kind == skFile) Outcome.Created.push_back(Step.Path);
        Outcome.Kind = ocInstalled;
        Outcome.Message = T::Success;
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
    if (!Outcome.Installed()) {
        if (Record && Record->Unfinished()) {
            for (const TRecordStep& Step : Record->Runs().back().Steps)
                if (Step.Kind == skFolder || Step.Kind == skFile) Outcome.Created.push_back(Step.Path);
            try {
                Outcome.LeftBehind = TakeBackRun(*Record);
            } catch (const Exception& Failure) {
                Outcome.LeftBehind.push_back(Failure.Message());
            }
            // An upgrade says whether the installed version is still the one that runs.
            if (Earlier && Outcome.Kind == ocFailed)
                Outcome.Message += "\r\r" + (Outcome.LeftBehind.empty()
                                                 ? std::string(T::EarlierStillInstalled)
                                                 : FormatMessage1(T::EarlierNotPutBack, Outcome.LeftBehind.front()));
        } else if (!Record || !Record->Exists()) {
            Outcome.Created = Made;
            RemoveEmptyFolders(Made);
            for (const std::string& Dir : Made)
                if (EntryExists(Dir)) Outcome.LeftBehind.push_back(Dir);
        }
    }
    return Outcome;
}

void TfrmMain::btnStartClick() {
    TBusy Busy(btnStart);
    FLastOutcome = Install();
    const TInstallOutcome& Outcome = *FLastOutcome;
    std::string Text = Outcome.Text();
    if (!Text.empty()) MessageDlgInfo(Text, mbOK);
    if (!Outcome.Installed()) return;
    // The server just installed, wherever the user put it.
    if (NoLaunch) {
        Log(T::LogText::NotStarted, FDestDir + T::ServerProgram);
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
            if (FRecord)
                PlaceCopy(Self, Copy, false, fmOpenReadShared);
            else
                CopyFileStream(Self, Copy, fmOpenReadShared);
        }
        Log(T::LogText::CopyKept, Copy);
    } catch (const Exception& Failure) {
        Log(T::LogText::CopyFailed, Failure.Message());
    }
    const TUninstallEntry Entry = EntryFor(FDestDir, FSourceDir + T::ArchiveName, FVersion);
    if (FRecord) {
        // The entry an upgrade rewrites is kept in the record, to be put back.
        TRegistry Registry(EntryRoot());
        TRecordStep Step{skEntry, EntryRoot() == rrLocalMachine ? "HKLM" : "HKCU", "new", {}};
        if (Registry.KeyExists(T::EntryKey)) {
            Step.Aside = "earlier";
            for (const char* Name : {"DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "DisplayIcon",
                                     "UninstallString", "QuietUninstallString"}) {
                std::string Value;
                if (Registry.ReadString(T::EntryKey, Name, Value)) Step.Values.push_back(std::string("$") + Name + "=" + Value);
            }
            for (const char* Name : {"EstimatedSize", "NoModify", "NoRepair"}) {
                uint32_t Value = 0;
                if (Registry.ReadInteger(T::EntryKey, Name, Value))
                    Step.Values.push_back(std::string("#") + Name + "=" + std::to_string(Value));
            }
        }
        FRecord->Add(Step);
    }
    if (WriteUninstallEntry(Entry))
        Log(T::LogText::Entry, Entry.QuietUninstallString);
    else
        Log(T::LogText::EntryFailed, T::EntryKey);
}
