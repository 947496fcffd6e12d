#include "archive/backup.h"

#include <algorithm>
#include <memory>

#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/pending_file.h"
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
    std::unique_ptr<TFileStream> Volume;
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
void SkipRest(TFileStream& Source, int32_t Remaining) {
    if (Remaining > 0) Source.Seek(Remaining, soCurrent);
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
    uint8_t Block[lzrw1kh::kBufferSize];
    uint8_t Output[lzrw1kh::kBufferSize];

    char Signature[4];
    Source.ReadBuffer(Signature, sizeof Signature);
    if (std::string(Signature, strnlen(Signature, sizeof Signature)) != archive_format::kSignature)
        throw Exception(ArchiveText::BadCompression);

    int32_t Remaining = ReadInt32(Source);
    while (Remaining > 0 && FContinue) {
        int32_t Length = ReadInt32(Source);
        Remaining -= 4;
        if (Length <= 0 || Length > static_cast<int32_t>(lzrw1kh::kBufferSize)) {
            if (Write) SkipRest(Source, Remaining);
            throw Exception(ArchiveText::MalformedBlock);
        }
        Source.ReadBuffer(Block, static_cast<std::size_t>(Length));
        Remaining -= Length;

        // A block that is only read past adds nothing to the count of bytes done.
        int Decoded = 0;
        if (Write) {
            try {
                Decoded = DecodeBlock(Block, Output, static_cast<std::size_t>(Length));
                if (Decoded < 0) throw Exception(ArchiveText::MalformedBlock);
                Target->WriteBuffer(Output, static_cast<std::size_t>(Decoded));
            } catch (const Exception&) {
                SkipRest(Source, Remaining);
                throw;
            }
        }
        ProcessMessages();
        FBytesDone += Decoded;
        ReportProgress(FCurrentFile, PercentDone());
    }
}

int TBackupFile::Restore(const std::string& AArchiveName, const std::string& ADestDir) {
    if (FRunning) throw Exception(ArchiveText::AlreadyRunning);
    TRunningFlag Running(FRunning);

    ArchiveName = AArchiveName;
    FDestDir = ADestDir;
    if (!FDestDir.empty() && FDestDir.back() != '\\') FDestDir += '\\';
    FContinue = true;

    if (!FileExists(ArchiveName)) return 0;

    TRestoreRun Run;
    try {
        Run.Volume = std::make_unique<TFileStream>(ArchiveName, fmOpenReadShared);
    } catch (const Exception&) {
        throw Exception(ArchiveText::CannotReadArchive);
    }
    CheckVolume(*Run.Volume, "1");
    try {
        int32_t TitleLength = ReadInt32(*Run.Volume);
        if (TitleLength < 0) throw Exception(ArchiveText::CannotReadArchive);
        Run.Volume->Seek(TitleLength, soCurrent);
        FTotalSize = ReadInt32(*Run.Volume);
        FHeaderInfo = ReadInt32(*Run.Volume);
    } catch (const Exception&) {
        throw Exception(ArchiveText::CannotReadArchive);
    }
    FBytesDone = 0;

    try {
        int32_t NameLength;
        do {
            NameLength = ReadInt32(*Run.Volume);
            if (NameLength <= 0) continue;
            if (NameLength > archive_format::kMaxNameLength) throw Exception(PlatformText::StreamReadError);
            std::string Name(static_cast<std::size_t>(NameLength), '\0');
            Run.Volume->ReadBuffer(Name.data(), Name.size());
            if (archive_format::IsVolumeMarker(Name)) {
                NextVolume(Run, Name);
                continue;
            }
            // A new entry: the file before it is whole.
            FinishFile(Run);
            RestoreEntry(Run, Name);
        } while (NameLength != 0 && FContinue);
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

    Run.Volume.reset();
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
        if (Run.Pending.Commit(RestoreMode != rmNoOverwrite) == TPendingFile::poWritten) ++Run.Count;
    } catch (const Exception& Failure) {
        FileFailed(Run, Failure.Message(), Failure.Cause(), Run.Pending.Stamp());
    }
}

void TBackupFile::RestoreEntry(TRestoreRun& Run, const std::string& Name) {
    int32_t Stamp = ReadInt32(*Run.Volume);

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
        RestoreData(*Run.Volume, nullptr, false);
        return;
    }

    // A file always has a stamp: -1 means there is none (a folder does not count).
    int32_t Age = FileAge(FCurrentFile);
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
        // Equality, not a bit test: read-only and marked for archiving (0x21) is attempted.
        int Attr = FileGetAttr(FCurrentFile);
        DoRestore = Attr != faReadOnly && Attr != faHidden && Attr != faSysFile;
    }
    if (OnRestoreFile) OnRestoreFile(*this, FCurrentFile, Stamp, DoRestore);
    if (DoRestore) {
        // Its answer is whether the folder exists now.
        std::string Folder = ExtractFileDir(FCurrentFile);
        std::string Cause;
        DoRestore = ForceDirectories(Folder, Cause);
        // Skipped without an error text, as callers expect, but not unsaid.
        if (!DoRestore) ReportFailure(FCurrentFile, WithCause(FormatMessage1(ArchiveText::FolderNotMade, Folder), Cause));
    }
    Run.DoRestore = DoRestore;
    if (!DoRestore) {
        RestoreData(*Run.Volume, nullptr, false);
        return;
    }

    bool Reading = false;
    try {
        Run.Pending.Begin(FCurrentFile, Stamp);
        Reading = true;
        RestoreData(*Run.Volume, &Run.Pending.Stream(), true);
    } catch (const Exception& Failure) {
        Run.Pending.Drop();
        FileFailed(Run, Failure.Message(), Failure.Cause(), Stamp);
        // A target that could not be created leaves its whole stream
        // unread; the next entry begins after it.
        if (!Reading) RestoreData(*Run.Volume, nullptr, false);
    }
}

void TBackupFile::CheckVolume(TFileStream& Volume, const std::string& DiskNumber) {
    if (Manifest) RequireGoodVolume(*Manifest, Volume, DiskNumber);
}

void TBackupFile::NextVolume(TRestoreRun& Run, const std::string& Marker) {
    Run.Volume.reset();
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

    Run.Volume = std::make_unique<TFileStream>(ArchiveName, fmOpenReadShared);
    CheckVolume(*Run.Volume, DiskNumber);
    // The file being written goes on in the new volume; a marker before any
    // file entry, or after a skipped one, has nothing to continue.
    bool Write = Run.Pending.Active();
    RestoreData(*Run.Volume, Write ? &Run.Pending.Stream() : nullptr, Write);
}
