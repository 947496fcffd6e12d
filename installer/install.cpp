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

void TfrmMain::RestoreWhole(const std::string& Archive, const std::string& Into) {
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
    for (const std::string& Name : Offered) {
        auto Cause = Failed.find(Name);
        bool Written = Cause == Failed.end() && FileExists(Name);
        Log(Written ? T::LogText::Restored : T::LogText::Refused,
            Written || Cause == Failed.end() || Cause->second.empty() ? Name : Name + " (" + Cause->second + ")");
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
        Missing += FormatMessage1(T::NotWritten, Name);
        if (Cause != Failed.end() && !Cause->second.empty()) Missing += "\r" + Cause->second;
    }
    if (!Missing.empty()) throw Exception(Missing);
}

void TfrmMain::ReplacePrograms() {
    const std::string Tmp = FDestDir + T::TempFolder;
    // Both new programs must be there before either old one is touched.
    for (const char* Name : {T::ServerProgram, T::ConfigProgram})
        if (!FileExists(Tmp + Name))
            throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Tmp + Name) + "\r\r" +
                            T::EarlierStillInstalled);
    try {
        CopyFileStream(Tmp + T::ServerProgram, FDestDir + T::ServerProgram);
        Log(T::LogText::Replaced, FDestDir + T::ServerProgram);
    } catch (const Exception& Failure) {
        // A copy is whole or not made at all: the old program is still there.
        throw Exception(Failure.Message() + "\r\r" + T::EarlierStillInstalled);
    }
    try {
        CopyFileStream(Tmp + T::ConfigProgram, FDestDir + T::ConfigProgram);
        Log(T::LogText::Replaced, FDestDir + T::ConfigProgram);
    } catch (const Exception& Failure) {
        // A new server with the old configuration program is neither version:
        // the server goes back to the copy just saved in BACKUP.
        std::string Message = Failure.Message() + "\r\r";
        try {
            CopyFileStream(FDestDir + T::BackupFolder + T::ServerProgram, FDestDir + T::ServerProgram);
            Message += T::EarlierStillInstalled;
        } catch (const Exception&) {
            Message += FormatMessage1(T::EarlierNotPutBack, FDestDir + T::ServerProgram);
        }
        throw Exception(Message);
    }
}

TInstallOutcome TfrmMain::Install() {
    TInstallOutcome Outcome;
    const std::string Folder = FolderAsTyped(EdtCaminho.Text());
    // Until an earlier installation is found, whatever this run makes is taken
    // back when it does not end installed; an upgrade keeps its BACKUP and TMP.
    bool Fresh = true;
    bool Watching = false;
    std::vector<std::string> Before;
    try {
        // A folder without its drive would be taken from wherever the
        // installer happens to run: say so, rather than make it there.
        const bool Absolute = (Folder.size() >= 3 && Folder[1] == ':' && Folder[2] == '\\' &&
                               ((Folder[0] >= 'A' && Folder[0] <= 'Z') || (Folder[0] >= 'a' && Folder[0] <= 'z'))) ||
                              Folder.rfind("\\\\", 0) == 0;
        if (!Folder.empty() && !Absolute) throw Exception(FormatMessage1(T::FolderNotAbsolute, Folder));
        std::vector<std::string> Missing = Folder.empty() ? std::vector<std::string>() : MissingFolders(Folder);
        bool Made = ForceDirectories(Folder);
        for (const std::string& Dir : Missing)
            if (DirectoryExists(Dir)) Outcome.Created.push_back(Dir);
        // Nothing can be installed into a folder that is not there.
        if (!Made) throw Exception(PlatformText::CannotCreateDir);

        FDestDir = Folder;
        FSourceDir = IncludeTrailingBackslash(FSourceDir);
        FDestDir = IncludeTrailingBackslash(FDestDir);

        bool Earlier = FileExists(FDestDir + T::ServerAlias) || FileExists(FDestDir + T::ServerProgram);
        Fresh = !Earlier;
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

        if (Earlier) {
            for (const char* Sub : {T::TempFolder, T::BackupFolder})
                if (!DirectoryExists(FDestDir + Sub) && CreateDir(FDestDir + Sub))
                    Outcome.Created.push_back(ExcludeTrailingBackslash(FDestDir + Sub));
            for (const char* Name : kSavedFiles) {
                CopyFileStream(FDestDir + Name, FDestDir + T::BackupFolder + Name);
                Log(T::LogText::BackedUp, FDestDir + T::BackupFolder + Name);
            }
            RestoreWhole(Archive, FDestDir + T::TempFolder);
            ReplacePrograms();
        } else {
            Before = FolderEntries(FDestDir);
            Watching = true;
            RestoreWhole(Archive, FDestDir);
            for (std::string& Name : NewEntries(FDestDir, Before)) Outcome.Created.push_back(std::move(Name));
            Watching = false;
        }

        CreateStartupShortcut();
        Register();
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
        // "Impossível abrir arquivo" alone does not say that another program holds it.
        if (Failure.Cause() == PlatformText::CauseInUse) Outcome.Message += std::string("\r") + T::FileInUseByAnother;
    }
    StatusBar1.SetText("");
    if (!Outcome.Installed() && Fresh) {
        if (Watching)
            for (std::string& Name : NewEntries(FDestDir, Before)) Outcome.Created.push_back(std::move(Name));
        Outcome.LeftBehind = TakeBack(Outcome.Created);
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
        if (!SameFileName(Self, Copy)) CopyFileStream(Self, Copy, fmOpenReadShared);
        Log(T::LogText::CopyKept, Copy);
    } catch (const Exception& Failure) {
        Log(T::LogText::CopyFailed, Failure.Message());
    }
    const TUninstallEntry Entry = EntryFor(FDestDir, FSourceDir + T::ArchiveName, FVersion);
    if (WriteUninstallEntry(Entry))
        Log(T::LogText::Entry, Entry.QuietUninstallString);
    else
        Log(T::LogText::EntryFailed, T::EntryKey);
}
