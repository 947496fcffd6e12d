// Files, folders and streams on the host's file system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"

namespace posix {

namespace {

// rename that never replaces: the kernel's own where the file system has it,
// otherwise a second name made and the first removed (link refuses an
// existing name, link or not).
int RenameNoReplace(const char* From, const char* To) {
    if (::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(From, To) != 0) return -1;
    ::unlink(From);
    return 0;
}

// The same within folders held open.
int RenameAt(int FromDir, const char* From, int ToDir, const char* To, bool Replace) {
    if (Replace) return ::renameat(FromDir, From, ToDir, To);
    if (::renameat2(FromDir, From, ToDir, To, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::linkat(FromDir, From, ToDir, To, 0) != 0) return -1;
    ::unlinkat(FromDir, From, 0);
    return 0;
}

constexpr TSyscalls kReal = {
    [](const char* P, int F, mode_t M) { return ::open(P, F | O_CLOEXEC, M); },
    ::read, ::write, ::close, ::lseek, ::fstat, ::stat, ::mkdir, ::futimens, ::rename, ::unlink,
    RenameNoReplace,
    [](int D, const char* P, int F, mode_t M) { return ::openat(D, P, F | O_CLOEXEC, M); },
    ::mkdirat, RenameAt, ::unlinkat,
};
}  // namespace

TSyscalls& Syscalls() {
    static TSyscalls Table = kReal;
    return Table;
}
const TSyscalls& RealSyscalls() { return kReal; }

std::string FdPath(int Dir, const char* Name) {
    char Link[64], Target[4096];
    std::snprintf(Link, sizeof Link, "/proc/self/fd/%d", Dir);
    ssize_t Length = readlink(Link, Target, sizeof Target - 1);
    if (Length < 0) return Name;
    return std::string(Target, static_cast<std::size_t>(Length)) + "/" + Name;
}

std::string CauseText(int Error) {
    switch (Error) {
        case ENOSPC: return PlatformText::CauseDiskFull;
        case EDQUOT: return PlatformText::CauseQuota;
        case EFBIG: return PlatformText::CauseTooBig;
        case EACCES:
        case EPERM: return PlatformText::CauseDenied;
        case EROFS: return PlatformText::CauseReadOnly;
        case ENAMETOOLONG: return PlatformText::CauseNameTooLong;
        case ENOTDIR: return PlatformText::CauseNotAFolder;
        case EISDIR: return PlatformText::CauseIsAFolder;
        case ENOENT: return PlatformText::CauseNotFound;
        case EWOULDBLOCK: return PlatformText::CauseInUse;
        case EIO: return PlatformText::CauseDevice;
        default: return std::string();
    }
}

int32_t DosStampFromTime(time_t Time) {
    struct tm Local;
    if (localtime_r(&Time, &Local) == nullptr) return -1;
    if (Local.tm_year < 80) return (1 << 21) | (1 << 16);  // DOS dates begin on 1980-01-01
    if (Local.tm_year > 207) Local.tm_year = 207;
    uint32_t Date = static_cast<uint32_t>(((Local.tm_year - 80) << 9) | ((Local.tm_mon + 1) << 5) | Local.tm_mday);
    uint32_t Clock = static_cast<uint32_t>((Local.tm_hour << 11) | (Local.tm_min << 5) | (Local.tm_sec / 2));
    return static_cast<int32_t>((Date << 16) | Clock);
}

bool TimeFromDosStamp(int32_t Stamp, time_t& Time) {
    uint32_t S = static_cast<uint32_t>(Stamp);
    struct tm Local = {};
    Local.tm_year = static_cast<int>((S >> 25) & 0x7F) + 80;
    Local.tm_mon = static_cast<int>((S >> 21) & 0x0F) - 1;
    Local.tm_mday = static_cast<int>((S >> 16) & 0x1F);
    Local.tm_hour = static_cast<int>((S >> 11) & 0x1F);
    Local.tm_min = static_cast<int>((S >> 5) & 0x3F);
    Local.tm_sec = static_cast<int>(S & 0x1F) * 2;
    if (Local.tm_mon < 0 || Local.tm_mon > 11 || Local.tm_mday < 1 || Local.tm_hour > 23 ||
        Local.tm_min > 59 || Local.tm_sec > 59)
        return false;  // Windows refuses such a stamp too; the time stays as it was
    // mktime reads the zone's file again on every call, which a restore would
    // pay for each file; localtime_r does not. The zone's offset at the stamp
    // read as universal time, checked at the result, settles nearly every
    // stamp; those near a change of offset go to mktime.
    struct tm Universal = Local;
    const time_t Guess = timegm(&Universal);
    struct tm There, Back;
    if (Guess != static_cast<time_t>(-1) && localtime_r(&Guess, &There) != nullptr) {
        const time_t Found = Guess - There.tm_gmtoff;
        if (localtime_r(&Found, &Back) != nullptr && Back.tm_year == Local.tm_year && Back.tm_mon == Local.tm_mon &&
            Back.tm_mday == Local.tm_mday && Back.tm_hour == Local.tm_hour && Back.tm_min == Local.tm_min &&
            Back.tm_sec == Local.tm_sec) {
            Time = Found;
            return true;
        }
    }
    Local.tm_isdst = -1;
    Time = mktime(&Local);
    return Time != static_cast<time_t>(-1);
}

}  // namespace posix

using posix::HostPath;
using posix::Syscalls;

namespace {

// The status of a named entry, links followed. Finding the host name has
// usually found the status too: a restore asks for it several times per file.
bool HostStat(const std::string& Name, struct stat& St, std::string* Host = nullptr) {
    posix::TLookup Lookup;
    std::string Path = HostPath(Name, Lookup);
    if (Host != nullptr) *Host = Path;
    if (Lookup.Kind == posix::TLookup::lkAbsent) return false;
    if (Lookup.Kind == posix::TLookup::lkFound) {
        St = Lookup.Status;
        return true;
    }
    return Syscalls().Stat(Path.c_str(), &St) == 0;
}

int Fd(std::intptr_t Handle) { return static_cast<int>(Handle); }

}  // namespace

bool FileExists(const std::string& Name) {
    struct stat St;
    return !Name.empty() && HostStat(Name, St) && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string& Name) {
    struct stat St;
    return !Name.empty() && HostStat(Name, St) && S_ISDIR(St.st_mode);
}

bool EntryExists(const std::string& Name) {
    struct stat St;
    return !Name.empty() && lstat(HostPath(Name).c_str(), &St) == 0;
}

bool IsLink(const std::string& Name) {
    struct stat St;
    return !Name.empty() && lstat(HostPath(Name).c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

bool RemoveLink(const std::string& Name) { return IsLink(Name) && Syscalls().Unlink(HostPath(Name).c_str()) == 0; }

bool CreateDir(const std::string& Name) {
    if (Name.empty()) return false;
    std::string Host = HostPath(Name);
    if (Syscalls().Mkdir(Host.c_str(), 0777) != 0) return false;
    posix::NoteNewFolder(Host);
    return true;
}

bool ForceDirectories(const std::string& Name) {
    std::string Ignored;
    return ForceDirectories(Name, Ignored);
}

bool ForceDirectories(const std::string& Name, std::string& Cause) {
    if (Name.empty()) throw Exception(PlatformText::CannotCreateDir);
    std::string Dir = ExcludeTrailingBackslash(Name);
    if (DirectoryExists(Dir)) return true;
    if (Dir.size() < 3 || ExtractFilePath(Dir) == Dir) {
        Cause = PlatformText::CauseNotFound;
        return false;
    }
    std::string Parent = ExtractFilePath(Dir);
    bool ParentMade = Parent.empty() || ForceDirectories(Parent, Cause);
    std::string Host = HostPath(Dir);
    int Error = 0;
    if (Syscalls().Mkdir(Host.c_str(), 0777) == 0)
        posix::NoteNewFolder(Host);
    else
        Error = errno;
    if (DirectoryExists(Dir)) return true;
    // The first folder that failed says why; something other than a folder
    // in the way is the usual reason.
    if (ParentMade) Cause = posix::CauseText(Error == EEXIST ? ENOTDIR : Error);
    return false;
}

bool RemoveFile(const std::string& Name) {
    std::string Host = HostPath(Name);
    if (Syscalls().Unlink(Host.c_str()) != 0) return false;
    posix::NoteGoneEntry(Host);
    return true;
}

bool RenameFile(const std::string& OldName, const std::string& NewName) {
    std::string HostFrom = HostPath(OldName);
    std::string HostTo = HostPath(NewName);
    if (Syscalls().Rename(HostFrom.c_str(), HostTo.c_str()) != 0) return false;
    posix::NoteRenamedEntry(HostFrom, HostTo);
    return true;
}

bool MoveIntoPlace(const std::string& From, const std::string& To, bool Replace) {
    std::string HostFrom = HostPath(From);
    posix::TLookup Target;
    std::string HostTo = HostPath(To, Target);
    struct stat Old;
    // A file replaced keeps its permissions: a program stays a program. A
    // target that the folder's names just showed absent has none to keep.
    if (Replace && Target.Kind != posix::TLookup::lkAbsent && lstat(HostTo.c_str(), &Old) == 0 &&
        S_ISREG(Old.st_mode))
        chmod(HostFrom.c_str(), Old.st_mode & 07777);
    if ((Replace ? Syscalls().Rename(HostFrom.c_str(), HostTo.c_str())
                 : Syscalls().RenameNoReplace(HostFrom.c_str(), HostTo.c_str())) != 0)
        return false;
    posix::NoteRenamedEntry(HostFrom, HostTo);
    return true;
}

int FileGetAttr(const std::string& Name) {
    std::string Host;
    struct stat St;
    if (!HostStat(Name, St, &Host)) return -1;
    // A DOS attribute word kept with the file (as Samba and Wine keep it) is the file's own.
    char Stored[32];
    ssize_t Len = getxattr(Host.c_str(), "user.DOSATTRIB", Stored, sizeof Stored - 1);
    if (Len > 0) {
        Stored[Len] = 0;
        return static_cast<int>(std::strtol(Stored, nullptr, 0));
    }
    int Attr = S_ISDIR(St.st_mode) ? faDirectory : faArchive;
    if (access(Host.c_str(), W_OK) != 0 && errno == EACCES) Attr |= faReadOnly;
    std::string::size_type Slash = Host.find_last_of('/');
    if (Host.compare(Slash + 1, 1, ".") == 0) Attr |= faHidden;
    return Attr;
}

int32_t FileAge(const std::string& Name) {
    struct stat St;
    if (!HostStat(Name, St) || S_ISDIR(St.st_mode)) return -1;
    return posix::DosStampFromTime(St.st_mtime);
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName), FHandle(-1) {
    posix::TLookup Lookup;
    std::string Host = HostPath(FileName, Lookup);
    int Flags = O_RDONLY;
    if (Mode == fmOpenWrite) Flags = O_WRONLY;
    if (Mode == fmOpenReadWrite) Flags = O_RDWR;
    if (Mode == fmCreate) Flags = O_RDWR | O_CREAT;  // truncated once the lock is held
    if (Mode == fmCreateNew || Mode == fmCreateNewHeld) Flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    // A file that was not there is made new, and a new file is empty and no
    // folder: nothing to look at or truncate. Should it have appeared since,
    // it is opened as an existing one.
    const bool New = Mode == fmCreate && Lookup.Kind == posix::TLookup::lkAbsent;
    int Handle = Syscalls().Open(Host.c_str(), New ? Flags | O_EXCL : Flags, 0666);
    int Error = Handle < 0 ? errno : 0;
    const bool Made = (New || Mode == fmCreateNew || Mode == fmCreateNewHeld) && Handle >= 0;
    if (New && Handle < 0 && Error == EEXIST) {
        Handle = Syscalls().Open(Host.c_str(), Flags, 0666);
        Error = Handle < 0 ? errno : 0;
    }
    // Closes a handle that cannot be used, keeping the reason.
    auto Refuse = [&](int Reason) {
        Syscalls().Close(Handle);
        Handle = -1;
        Error = Reason;
    };
    struct stat St;
    St.st_size = 0;
    if (Handle >= 0 && !Made && Syscalls().Fstat(Handle, &St) != 0) Refuse(errno);
    if (Handle >= 0 && !Made && S_ISDIR(St.st_mode)) Refuse(EISDIR);
    // Windows' share modes, as far as the host can tell: an exclusive open
    // fails while another holder keeps the file locked.
    // A held file shares with readers only: their shared locks are let in,
    // a writer's exclusive one is not.
    const bool SharedLock = Mode == fmOpenReadShared || Mode == fmCreateNewHeld || Mode == fmOpenReadHeld;
    if (Handle >= 0 && flock(Handle, (SharedLock ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        Refuse(EWOULDBLOCK);
    // Truncating a file that is already empty would make the file system
    // flush it on close, which costs dearly over thousands of new files.
    if (Handle >= 0 && Mode == fmCreate && St.st_size > 0 && ftruncate(Handle, 0) != 0) Refuse(errno);
    const bool Creates = Mode == fmCreate || Mode == fmCreateNew || Mode == fmCreateNewHeld;
    if (Handle >= 0 && Creates) posix::NoteNewEntry(Host);
    if (Handle < 0)
        throw Exception(
            FormatMessage1(Creates ? PlatformText::CannotCreateFile : PlatformText::CannotOpenFile, FileName),
            posix::CauseText(Error));
    FHandle = Handle;
    StartReadAhead(Mode);
}

TFileStream::TFileStream(std::string FileName, std::intptr_t Handle, TFileMode Mode)
    : FFileName(std::move(FileName)), FHandle(Handle) {
    StartReadAhead(Mode);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) Syscalls().Close(Fd(FHandle));
}

bool TFileStream::Truncate(int64_t Size) {
    FNext = FEnd = 0;
    if (ftruncate(Fd(FHandle), static_cast<off_t>(Size)) != 0) return false;
    return Seek(Size, soBeginning) == Size;
}

std::size_t TFileStream::HostRead(void* Buffer, std::size_t Count) {
    auto* Bytes = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        ssize_t N = Syscalls().Read(Fd(FHandle), Bytes + Done, Count - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Done += static_cast<std::size_t>(N);
    }
    return Done;
}

void TFileStream::WriteBuffer(const void* Buffer, std::size_t Count) {
    auto* Bytes = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        ssize_t N = Syscalls().Write(Fd(FHandle), Bytes + Done, Count - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw Exception(PlatformText::StreamWriteError, posix::CauseText(errno));
        // A write that moves nothing has found the disk full.
        if (N == 0) throw Exception(PlatformText::StreamWriteError, PlatformText::CauseDiskFull);
        Done += static_cast<std::size_t>(N);
    }
}

int64_t TFileStream::HostSeek(int64_t Offset, TSeekOrigin Origin) {
    int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return Syscalls().Lseek(Fd(FHandle), static_cast<off_t>(Offset), Whence);
}

int64_t TFileStream::Size() {
    struct stat St;
    return Syscalls().Fstat(Fd(FHandle), &St) == 0 ? static_cast<int64_t>(St.st_size) : -1;
}

bool TFileStream::FlushToDisk() { return posix::SyncToDisk(Fd(FHandle)) == 0; }

void TFileStream::SetFileDate(int32_t DosStamp) {
    time_t Time;
    if (!posix::TimeFromDosStamp(DosStamp, Time)) return;
    struct timespec Times[2];
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT;
    Times[1].tv_sec = Time;
    Times[1].tv_nsec = 0;
    Syscalls().Futimens(Fd(FHandle), Times);
}
