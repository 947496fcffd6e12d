// TBackupFile: restores an archive set (one or more volumes) into a folder,
// file by file, with the archived time stamps, asking for further volumes and
// reporting progress as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/manifest.h"

class TFileStream;
class TFolderHandle;
class TReadAhead;
class TRestoreTarget;

enum TBackupMode : uint8_t { bmAll, bmIncremental };
enum TRestoreMode : uint8_t { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

using TPercentage = int;

class TBackupFile;
using TProgressEvent =
    std::function<void(TBackupFile& Sender, std::string Filename, TPercentage Percent, bool& Continue)>;
using TNeedDiskEvent = std::function<void(TBackupFile& Sender, uint16_t DiskID, bool& Continue)>;
using TRestoreFileEvent =
    std::function<void(TBackupFile& Sender, std::string& Filename, int32_t FA, bool& DoRestore)>;
// A file entry that was to be written and was not: its name was refused, its folder or file
// could not be made, its data failed. Reason is the plain cause in words (cp1252).
using TFileFailedEvent =
    std::function<void(TBackupFile& Sender, const std::string& Filename, const std::string& Reason)>;

class TBackupFile {
public:
    // Published properties.
    std::string Version() const { return "1.30"; }
    void SetVersion(const std::string&) {}
    std::string BackupTitle;
    TBackupMode BackupMode() const { return FBackupMode; }
    void SetBackupMode(TBackupMode Value);
    TRestoreMode RestoreMode = rmAll;
    int32_t MaxSize = 0;
    bool SetArchiveFlag = false;
    TProgressEvent OnProgress;
    TNeedDiskEvent OnNeedDisk;
    TRestoreFileEvent OnRestoreFile;
    bool RestoreFullPath = false;
    bool SaveFileID = false;
    // Our own, beside the three above: told of each entry that was to be
    // written and was not, whatever the final error text says. Entries that
    // the mode or OnRestoreFile chose to skip are not failures.
    TFileFailedEvent OnFileFailed;

    // File name of the volume being read; a handler of OnNeedDisk may point it elsewhere.
    std::string ArchiveName;
    // Our own: when set, every volume is checked against it as it is opened,
    // before any of its bytes are used; one that differs, or that it does not
    // name, ends the restore with the disk named.
    std::optional<TManifest> Manifest;
    // Our own: the set is read, checked and decoded ahead on a thread of its
    // own while the files are written (where the host gives a thread);
    // false does all of it on the calling thread. Events, their order and
    // the outcome are the same either way.
    bool ReadAhead = true;
    // Our own: each file's data is written through to the disk before it
    // takes its name, for a caller that says afterwards that it is there.
    bool FlushFiles = false;

    // Restores the set whose first volume is ArchiveName into DestDir (empty:
    // every file goes back to its stored name). Returns the number of files
    // written; raises Exception on failure. Each file is written under a
    // temporary name beside its target and takes the target's name only once
    // its data is whole and stamped: a failure or an interruption leaves the
    // target as it was.
    int Restore(const std::string& ArchiveName, const std::string& DestDir);
    // Our own: the same into a folder the caller holds open, whose Path()
    // names the targets. No folder below it is entered through a link.
    int Restore(const std::string& ArchiveName, std::shared_ptr<const TFolderHandle> Into);

    // Reads one data stream from Source; with Write, decodes its blocks and
    // appends them to Target, otherwise reads past them.
    void RestoreData(TFileStream& Source, TFileStream* Target, bool Write);

    // Working state of the last restore, for handlers and callers.
    int32_t HeaderInfo() const { return FHeaderInfo; }
    int32_t TotalSize() const { return FTotalSize; }
    int64_t BytesDone() const { return FBytesDone; }
    const std::string& CurrentFile() const { return FCurrentFile; }
    bool Running() const { return FRunning; }
    // Whether the last restore stopped before the end of the set: a progress
    // handler or the caller cleared the go-on flag, or a disk was not given.
    bool Stopped() const { return !FContinue; }
    // Asks a running restore to stop after its current block, as a progress
    // handler that clears Continue does.
    void Cancel() { FContinue = false; }

private:
    struct TRestoreRun;

    int Restore(const std::string& ArchiveName, const std::string& DestDir, TRestoreTarget Target);
    void RestoreEntry(TRestoreRun& Run, const std::string& Name, int32_t Stamp);
    // One data stream from Reader, as RestoreData.
    void CopyStream(TReadAhead& Reader, TFileStream* Target, bool Write);
    void FinishFile(TRestoreRun& Run);
    void FileFailed(TRestoreRun& Run, const std::string& Message, const std::string& Cause, int32_t Stamp);
    void NextVolume(TRestoreRun& Run, const std::string& Marker);
    void ReportFailure(const std::string& Filename, const std::string& Reason);
    void CheckVolume(TFileStream& Volume, const std::string& DiskNumber);
    void ReportProgress(const std::string& Filename, TPercentage Percent);
    TPercentage PercentDone() const;

    TBackupMode FBackupMode = bmAll;
    int32_t FHeaderInfo = 0;
    int32_t FTotalSize = 0;
    // Counted in 64 bits: a set larger than 2 GB must not wrap the progress.
    int64_t FBytesDone = 0;
    std::string FCurrentFile;
    std::string FDestDir;  // with its trailing "\", or empty
    bool FContinue = false;
    bool FRunning = false;
};
