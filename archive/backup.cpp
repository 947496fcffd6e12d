#include "archive/backup.h"

#include <algorithm>
#include <memory>

#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/pending_file.h"
#include "archive/read_ahead.h"
#include "archive/restore_target.h"
#include "archive/safe_names.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

using archive_format::GetInt32;

struct TBackupFile::TRestoreRun {
    TRestoreRun(const std::optional<TManifest>& M, bool Threaded, TRestoreTarget T)
        : Manifest(M), Reader(Manifest, Threaded), Target(std::move(T)) {}
    // The run's own copy: the reader checks later volumes against it on its
    // own thread, whatever a handler does to the component's.
    const std::optional<TManifest> Manifest;
    // The set's items, read and decoded ahead of the writing.
    TReadAhead Reader;
    // The folders the files go to, held open.
    TRestoreTarget Target;
    // The file being written; a volume change continues it. It is removed if
    // the restore ends before the file is whole.
    TPendingFile Pending;
    // Left by the last file entry.
    bool DoRestore = true;
    std::string ErrorText;
    int Count = 0;
};

namespace {

int32_t ReadInt32(TFileStream& Stream) {
    uint8_t Bytes[4];
    Stream.ReadBuffer(Bytes, sizeof Bytes);
    return GetInt32(Bytes);
}

// Clears FRunning however the restore ends.
struct TRunningFlag {
    bool& Flag;
    explicit TRunningFlag(bool& F) : Flag(F) { Flag = true; }
    ~TRunningFlag() { Flag = false; }
};

// A failure's message with the host's reason after it, for OnFileFailed.
std::string WithCause(const std::string& Message, const std::string& Cause) {
    return Cause.empty() ? Message : Message + " (" + Cause + ")";
}

// Moves past the rest of a data stream, so that the entry after a damaged
// file is read from its own first byte.
void SkipStream(TReadAhead& Reader) {
    for (;;) {
        TReadItem::TKind Kind = Reader.Next().Kind;
        if (Kind != TReadItem::riBlock) return;
    }
}

// Raises the failure an item stands for; an item where none can be is a
// damaged archive.
[[noreturn]] void Raise(const TReadItem& Item) {
    if (Item.Kind == TReadItem::riFailure && Item.Failure) std::rethrow_exception(Item.Failure);
    throw Exception(PlatformText::StreamReadError);
}

}  // namespace

void TBackupFile::SetBackupMode(TBackupMode Value) {
    if (Value == FBackupMode) return;
    FBackupMode = Value;
    if (Value == bmIncremental) SetArchiveFlag = true;
}

TPercentage TBackupFile::PercentDone() const {
    // A header without a usable total cannot give a share; the work is then
    // reported as done rather than divided by nothing.
    if (FTotalSize <= 0) return 100;
    int64_t Percent = FBytesDone * 100 / FTotalSize;
    return static_cast<TPercentage>(std::clamp<int64_t>(Percent, 0, 100));
}

void TBackupFile::ReportFailure(const std::string& Filename, const std::string& Reason) {
    if (OnFileFailed) OnFileFailed(*this, Filename, Reason);
}

void TBackupFile::ReportProgress(const std::string& Filename, TPercentage Percent) {
    if (OnProgress) OnProgress(*this, Filename, Percent, FContinue);
}

void TBackupFile::RestoreData(TFileStream& Source, TFileStream* Target, bool Write) {
    TReadAhead Reader(Manifest, false);
    Reader.StartStream(Source);
    CopyStream(Reader, Target, Write);
}

void TBackupFile::CopyStream(TReadAhead& Reader, TFileStream* Target, bool Write) {
    const TReadItem* Item = &Reader.Next();
    if (Item->Kind == TReadItem::riBadSignature) throw Exception(ArchiveText::BadCompression);
    if (Item->Kind != TReadItem::riStreamStart) Raise(*Item);

    while (FContinue) {
        Item = &Reader.Next();
        if (Item->Kind == TReadItem::riStreamEnd) return;
        if (Item->Kind == TReadItem::riBadLength) throw Exception(ArchiveText::MalformedBlock);
        if (Item->Kind != TReadItem::riBlock) Raise(*Item);

        // A block that is only read past adds nothing to the count of bytes done.
        std::size_t Decoded = 0;
        if (Write) {
            try {
                if (Item->Malformed) throw Exception(ArchiveText::MalformedBlock);
                Target->WriteBuffer(Item->Data.get(), Item->Size);
                Decoded = Item->Size;
            } catch (const Exception&) {
                SkipStream(Reader);
                throw;
            }
        }
        ProcessMessages();
        FBytesDone += static_cast<int64_t>(Decoded);
        ReportProgress(FCurrentFile, PercentDone());
    }
}

int TBackupFile::Restore(const std::string& AArchiveName, const std::string& ADestDir) {
    std::string Dest = ADestDir;
    if (!Dest.empty() && Dest.back() != '\\') Dest += '\\';
    return Restore(AArchiveName, Dest, TRestoreTarget(Dest));
}

int TBackupFile::Restore(const std::string& AArchiveName, std::shared_ptr<const TFolderHandle> Into) {
    const std::string Dest = Into->Path();
    return Restore(AArchiveName, Dest, TRestoreTarget(std::move(Into)));
}

int TBackupFile::Restore(const std::string& AArchiveName, const std::string& ADestDir, TRestoreTarget Target) {
    if (FRunning) throw Exception(ArchiveText::AlreadyRunning);
    TRunningFlag Running(FRunning);

    ArchiveName = AArchiveName;
    FDestDir = ADestDir;
    FContinue = true;

    if (!FileExists(ArchiveName)) return 0;

    TRestoreRun Run(Manifest, ReadAhead, std::move(Target));
    std::unique_ptr<TFileStream> Volume;
    try {
        Volume = std::make_unique<TFileStream>(ArchiveName, fmOpenReadShared);
    } catch (const Exception&) {
        throw Exception(ArchiveText::CannotReadArchive);
    }
    CheckVolume(*Volume, "1");
    try {
        int32_t TitleLength = ReadInt32(*Volume);
        if (TitleLength < 0) throw Exception(ArchiveText::CannotReadArchive);
        Volume->Seek(TitleLength, soCurrent);
        FTotalSize = ReadInt32(*Volume);
        FHeaderInfo = ReadInt32(*Volume);
    } catch (const Exception& Failure) {
        throw HeaderFailure(Failure, ArchiveName);
    }
    FBytesDone = 0;
    Run.Reader.StartEntries(std::move(Volume));

    try {
        bool End = false;
        do {
            TReadItem& Item = Run.Reader.Next();
            if (Item.Kind == TReadItem::riSetEnd) {
                End = true;
            } else if (Item.Kind == TReadItem::riMarker) {
                NextVolume(Run, std::string(Item.Name));
            } else if (Item.Kind == TReadItem::riEntry) {
                // The item is the reader's again at the next call.
                std::string Name = std::move(Item.Name);
                const int32_t Stamp = Item.Stamp;
                const bool HasStamp = Item.HasStamp;
                // A new entry: the file before it is whole.
                FinishFile(Run);
                if (!HasStamp) Raise(Run.Reader.Next());
                RestoreEntry(Run, Name, Stamp);
            } else {
                Raise(Item);
            }
        } while (!End && FContinue);
        // Only the end of the set says that the last file is whole; a restore
        // that stops before it leaves that file as it was.
        if (FContinue) {
            FinishFile(Run);
        } else if (Run.Pending.Active()) {
            ReportFailure(Run.Pending.Target(), ArchiveText::Interrupted);
            Run.Pending.Drop();
        }
    } catch (const Exception& Failure) {
        if (Run.Pending.Active()) ReportFailure(Run.Pending.Target(), WithCause(Failure.Message(), Failure.Cause()));
        throw;
    }

    Run.Reader.Stop();
    ReportProgress("", 100);
    if (!Run.ErrorText.empty()) throw Exception(Run.ErrorText);
    return Run.Count;
}

void TBackupFile::FileFailed(TRestoreRun& Run, const std::string& Message, const std::string& Cause,
                             int32_t Stamp) {
    Run.ErrorText = std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator + Message;
    Run.DoRestore = false;
    if (Run.ErrorText.find(ArchiveText::BadCompression) != std::string::npos) FContinue = false;
    bool Failed = false;
    if (OnRestoreFile) OnRestoreFile(*this, FCurrentFile, Stamp, Failed);
    ReportFailure(FCurrentFile, WithCause(Message, Cause));
}

void TBackupFile::FinishFile(TRestoreRun& Run) {
    if (!Run.Pending.Active()) return;
    try {
        // Where nothing may be overwritten, a file that appeared since the
        // decision stays; that is the mode's choice, not a failure.
        if (Run.Pending.Commit(RestoreMode != rmNoOverwrite, FlushFiles) == TPendingFile::poWritten) ++Run.Count;
    } catch (const Exception& Failure) {
        FileFailed(Run, Failure.Message(), Failure.Cause(), Run.Pending.Stamp());
    }
}

void TBackupFile::RestoreEntry(TRestoreRun& Run, const std::string& Name, int32_t Stamp) {
    std::string Relative;
    if (FDestDir.empty()) {
        FCurrentFile = Name;
    } else {
        Relative = RestoreFullPath ? (Name.size() > 3 ? Name.substr(3) : std::string()) : ExtractFileName(Name);
        FCurrentFile = FDestDir + Relative;
    }
    // Without a destination the stored name is the target: it too must stay
    // below its drive's folder (one with no folder at all fails further on).
    const bool Bare = Name.find_first_of("\\/:") == std::string::npos;
    const bool Safe = FDestDir.empty() ? Bare || IsSafeStoredTarget(Name)
                                       : IsSafeRelativeTarget(Relative, RestoreFullPath);
    if (!Safe) {
        Run.ErrorText = std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator +
                        FormatMessage1(ArchiveText::UnsafeName, Name);
        Run.DoRestore = false;
        ReportFailure(FCurrentFile, ArchiveText::NameRefused);
        CopyStream(Run.Reader, nullptr, false);
        return;
    }

    // The target as it is now, looked at in its folder (when that is there).
    std::string Leaf, Cause;
    std::shared_ptr<const TFolderHandle> Folder = Run.Target.FolderOf(FCurrentFile, Leaf, false, Cause);
    // A file always has a stamp: -1 means there is none (a folder does not count).
    int32_t Age = Folder ? Folder->FileAge(Leaf) : -1;
    bool Exists = Age != -1;
    bool DoRestore = true;
    switch (RestoreMode) {
        case rmAll: DoRestore = true; break;
        case rmNoOverwrite: DoRestore = !Exists; break;
        case rmNewer: DoRestore = !Exists || Age < Stamp; break;
        case rmExisting: DoRestore = Exists; break;
        case rmExistingNewer: DoRestore = Exists && Age < Stamp; break;
    }
    if (DoRestore) {
        // Equality, not a bit test: read-only and marked for archiving (0x21)
        // is attempted. Where no file is, none of these can be.
        int Attr = Folder && Exists ? Folder->FileGetAttr(Leaf) : -1;
        DoRestore = Attr != faReadOnly && Attr != faHidden && Attr != faSysFile;
    }
    if (OnRestoreFile) OnRestoreFile(*this, FCurrentFile, Stamp, DoRestore);
    if (DoRestore) {
        // Its answer is whether the folder exists now (the handler may have named another).
        Folder = Run.Target.FolderOf(FCurrentFile, Leaf, true, Cause);
        DoRestore = Folder != nullptr;
        // Skipped without an error text, as callers expect, but not unsaid.
        if (!DoRestore)
            ReportFailure(FCurrentFile,
                          WithCause(FormatMessage1(ArchiveText::FolderNotMade, ExtractFileDir(FCurrentFile)), Cause));
    }
    Run.DoRestore = DoRestore;
    if (!DoRestore) {
        CopyStream(Run.Reader, nullptr, false);
        return;
    }

    bool Reading = false;
    try {
        Run.Pending.Begin(std::move(Folder), Leaf, FCurrentFile, Stamp);
        Reading = true;
        CopyStream(Run.Reader, &Run.Pending.Stream(), true);
    } catch (const Exception& Failure) {
        Run.Pending.Drop();
        FileFailed(Run, Failure.Message(), Failure.Cause(), Stamp);
        // A target that could not be created leaves its whole stream
        // unread; the next entry begins after it.
        if (!Reading) CopyStream(Run.Reader, nullptr, false);
    }
}

void TBackupFile::CheckVolume(TFileStream& Volume, const std::string& DiskNumber) {
    if (Manifest) RequireGoodVolume(*Manifest, Volume, DiskNumber);
}

void TBackupFile::NextVolume(TRestoreRun& Run, const std::string& Marker) {
    // The reader has let go of the volume that ends here.
    std::string DiskText = Marker.substr(archive_format::kMarkerPrefixLength, 3);
    std::string DiskNumber = DiskText.substr(std::min(DiskText.find_first_not_of('0'), DiskText.size()));

    do {
        if (OnNeedDisk) {
            if (DiskNumber.empty() || DiskNumber.find_first_not_of("0123456789") != std::string::npos)
                throw Exception(FormatMessage1(ArchiveText::NotValidInteger, DiskNumber));
            OnNeedDisk(*this, static_cast<uint16_t>(std::stoi(DiskNumber)), FContinue);
        } else {
            FContinue = MessageDlgInfo(FormatMessage1(ArchiveText::InsertDisk, DiskNumber), mbOKCancel) == mrOk;
        }
        ArchiveName = ChangeFileExt(ArchiveName, "." + DiskText);
    } while (!FileExists(ArchiveName) && FContinue);
    if (!FContinue) return;

    // Checked by the reader before anything of it is read; a damaged one is
    // the first thing the stream below meets.
    Run.Reader.Continue(std::make_unique<TFileStream>(ArchiveName, fmOpenReadShared), DiskNumber);
    // The file being written goes on in the new volume; a marker before any
    // file entry, or after a skipped one, has nothing to continue.
    bool Write = Run.Pending.Active();
    CopyStream(Run.Reader, Write ? &Run.Pending.Stream() : nullptr, Write);
}
