// A held folder on the host: a descriptor opened without following a link,
// and every name below it reached through the *at calls with links never
// followed. Windows names files without regard to case; the host does not,
// so a name is looked for as it is and then among the folder's names, which
// are kept while the folder's change time says they are current.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/security.h"

using posix::Syscalls;

struct TFolderHandle::TCache {
    bool Valid = false;
    struct timespec Changed = {};
    // Each lower-case name, and the host name that answers for it.
    std::unordered_map<std::string, std::string> ByLowerName;
};

namespace {

int Fd(std::intptr_t Handle) { return static_cast<int>(Handle); }

std::string HostName(const std::string& Name) {
    for (char C : Name)
        if (static_cast<unsigned char>(C) >= 0x80) return Cp1252ToUtf8(Name);
    return Name;
}

std::string LowerKey(const std::string& HostName) {
    std::string Text;
    if (!Utf8ToCp1252(HostName, Text)) return HostName;
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

bool SameTime(const struct timespec& A, const struct timespec& B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

TEntryKind KindOf(const struct stat& St) {
    if (S_ISLNK(St.st_mode)) return ekLink;
    if (S_ISREG(St.st_mode)) return ekFile;
    if (S_ISDIR(St.st_mode)) return ekFolder;
    return ekOther;
}

// Opens a folder by descriptor and path; the final name is not followed
// unless Rule says it may be.
int OpenFolderAt(int Dir, const char* Name, std::string& Cause, TLinkRule Rule = lrRefuse) {
    int Handle = Syscalls().OpenAt(Dir, Name, O_RDONLY | O_DIRECTORY | (Rule == lrRefuse ? O_NOFOLLOW : 0), 0);
    if (Handle >= 0) return Handle;
    const int Error = errno;
    struct stat St;
    if (Rule == lrRefuse && fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(St.st_mode))
        Cause = PlatformText::CauseLink;
    else
        Cause = posix::CauseText(Error == ELOOP ? ENOTDIR : Error);
    return -1;
}

}  // namespace

TFolderHandle::TFolderHandle(std::string Path, std::intptr_t Handle)
    : FPath(IncludeTrailingBackslash(Path)), FHandle(Handle), FCache(std::make_unique<TCache>()) {}

TFolderHandle::~TFolderHandle() { Syscalls().Close(Fd(FHandle)); }

bool TFolderHandle::ValidName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == "..") return false;
    return Name.find_first_of("\\/:") == std::string::npos && Name.find('\0') == std::string::npos;
}

std::unique_ptr<TFolderHandle> TFolderHandle::Open(const std::string& Path, std::string& Cause, TLinkRule Rule) {
    if (Rule == lrRefuse) {
        std::string Where;
        return OpenChain(Path, Cause, Where);
    }
    const std::string Folder = ExcludeTrailingBackslash(Path);
    if (Folder.empty()) {
        Cause = PlatformText::CauseNotFound;
        return nullptr;
    }
    const std::string Host = posix::HostPath(Folder);
    int Handle = OpenFolderAt(AT_FDCWD, Host.c_str(), Cause, Rule);
    if (Handle < 0) return nullptr;
    return std::unique_ptr<TFolderHandle>(new TFolderHandle(Folder, Handle));
}

namespace {

// The host name that answers for Name in the folder, and whether anything does.
struct TResolved {
    std::string Host;
    bool Exists = false;
    struct stat Status = {};  // when Exists
};

}  // namespace

// Finds Name in the folder: as it is, else (unless Exact) among the folder's
// names without regard to case.
static TResolved Resolve(int Dir, TFolderHandle::TCache& Cache, const std::string& Name, bool Exact = false);

namespace {

void ReadNames(int Dir, TFolderHandle::TCache& Cache) {
    Cache.ByLowerName.clear();
    Cache.Valid = false;
    struct stat St;
    if (fstat(Dir, &St) != 0) return;
    int Copy = dup(Dir);
    if (Copy < 0) return;
    DIR* Listing = fdopendir(Copy);
    if (Listing == nullptr) {
        close(Copy);
        return;
    }
    rewinddir(Listing);
    while (dirent* Entry = readdir(Listing)) {
        std::string Name = Entry->d_name;
        if (Name == "." || Name == "..") continue;
        auto [It, Fresh] = Cache.ByLowerName.emplace(LowerKey(Name), Name);
        // Names that differ only in case: the first in byte order answers.
        if (!Fresh && Name < It->second) It->second = Name;
    }
    closedir(Listing);
    Cache.Changed = St.st_ctim;
    Cache.Valid = true;
}

// The names kept, read again unless the folder is as they were read.
const TFolderHandle::TCache& Names(int Dir, TFolderHandle::TCache& Cache) {
    struct stat St;
    if (!Cache.Valid || fstat(Dir, &St) != 0 || !SameTime(St.st_ctim, Cache.Changed)) ReadNames(Dir, Cache);
    return Cache;
}

// After a change of this process's own: the names kept follow it, and the
// folder's new change time is the one that tells whether they are current.
void Changed(int Dir, TFolderHandle::TCache& Cache, const std::string& Gone, const std::string& Added) {
    if (!Cache.Valid) return;
    if (!Gone.empty()) {
        auto It = Cache.ByLowerName.find(LowerKey(Gone));
        if (It != Cache.ByLowerName.end() && It->second == Gone) Cache.ByLowerName.erase(It);
    }
    if (!Added.empty()) Cache.ByLowerName.emplace(LowerKey(Added), Added);
    struct stat St;
    if (fstat(Dir, &St) == 0)
        Cache.Changed = St.st_ctim;
    else
        Cache.Valid = false;
}

}  // namespace

static TResolved Resolve(int Dir, TFolderHandle::TCache& Cache, const std::string& Name, bool Exact) {
    TResolved Result;
    Result.Host = HostName(Name);
    if (fstatat(Dir, Result.Host.c_str(), &Result.Status, AT_SYMLINK_NOFOLLOW) == 0) {
        Result.Exists = true;
        return Result;
    }
    if (errno != ENOENT || Exact) return Result;
    const TFolderHandle::TCache& Kept = Names(Dir, Cache);
    auto Found = Kept.ByLowerName.find(LowerKey(Result.Host));
    if (Found == Kept.ByLowerName.end()) return Result;
    if (fstatat(Dir, Found->second.c_str(), &Result.Status, AT_SYMLINK_NOFOLLOW) != 0) return Result;
    Result.Host = Found->second;
    Result.Exists = true;
    return Result;
}

std::unique_ptr<TFolderHandle> TFolderHandle::OpenChain(const std::string& Path, std::string& Cause, std::string& Where,
                                                        std::vector<std::string>* Missing) {
    if (Missing) Missing->clear();
    std::size_t At = 0;
    // The drive's root is the host folder it maps to, taken as it is.
    const std::string Root = posix::DriveHostRoot(Path, At);
    std::string RootName = Path.substr(0, At);
    if (RootName.empty() && !Path.empty() && (Path[0] == '\\' || Path[0] == '/')) RootName.assign(1, '\\');
    const int RootHandle = Syscalls().OpenAt(AT_FDCWD, Root.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (RootHandle < 0) {
        Cause = posix::CauseText(errno);
        Where = RootName;
        return nullptr;
    }
    std::unique_ptr<TFolderHandle> Current(new TFolderHandle(RootName, RootHandle));
    std::vector<std::string> Names;
    while (At < Path.size()) {
        const std::size_t End = std::min(Path.find_first_of("\\/", At), Path.size());
        if (End > At) Names.push_back(Path.substr(At, End - At));
        At = End + 1;
    }
    for (std::size_t Level = 0; Level < Names.size(); ++Level) {
        Where = Current->NameOf(Names[Level]);
        if (!ValidName(Names[Level])) {
            Cause = PlatformText::CauseBadName;
            return nullptr;
        }
        TResolved Entry = Resolve(Fd(Current->FHandle), *Current->FCache, Names[Level]);
        if (!Entry.Exists) {
            if (!Missing) {
                Cause = PlatformText::CauseNotFound;
                return nullptr;
            }
            // Nothing below a missing folder can be there either.
            for (std::size_t Below = Level; Below < Names.size(); ++Below) {
                if (!ValidName(Names[Below])) {
                    Cause = PlatformText::CauseBadName;
                    Where = Current->NameOf(Names[Below]);
                    Missing->clear();
                    return nullptr;
                }
                Missing->push_back(Names[Below]);
            }
            Where.clear();
            return Current;
        }
        // Opened without following: a link put at the name after the look is refused all the same.
        const int Handle = OpenFolderAt(Fd(Current->FHandle), Entry.Host.c_str(), Cause);
        if (Handle < 0) return nullptr;
        std::unique_ptr<TFolderHandle> Next(new TFolderHandle(Where, Handle));
        // The name as the folder lists it, whatever case it was typed in.
        std::string Listed;
        if (!Utf8ToCp1252(Entry.Host, Listed)) Listed = Names[Level];
        Next->FFinal = IncludeTrailingBackslash(Current->FinalPath()) + Listed;
        Next->FAbove = std::move(Current);
        Current = std::move(Next);
    }
    Where.clear();
    return Current;
}

namespace {

// The device a test takes for a volume without permissions (0: none).
dev_t& VolumeWithoutPermissions() {
    static dev_t Device = 0;
    return Device;
}

// FAT keeps no owner and no permissions: what the host shows are the mount's
// options, the same for every file.
bool KeepsPermissions(int Dir, const struct stat& St) {
    if (VolumeWithoutPermissions() != 0 && St.st_dev == VolumeWithoutPermissions()) return false;
    struct statfs Volume;
    if (fstatfs(Dir, &Volume) != 0) return true;
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0;
    return Volume.f_type != kMsdos && Volume.f_type != kExfat;
}

}  // namespace

void posix::SetVolumeWithoutPermissions(const std::string& HostFolder) {
    struct stat St;
    VolumeWithoutPermissions() = !HostFolder.empty() && stat(HostFolder.c_str(), &St) == 0 ? St.st_dev : 0;
}

bool TFolderHandle::LinksToFilesShown() { return true; }

std::string TFolderHandle::FinalPath() const {
    if (!FFinal.empty()) return FFinal;
    const std::string Folder = ExcludeTrailingBackslash(FPath);
    return Folder.empty() || Folder.back() == ':' ? FPath : Folder;
}

bool TFolderHandle::ReadOwnSecurity(TObjectSecurity& Security, std::string& Cause) const {
    struct stat St;
    if (Syscalls().Fstat(Fd(FHandle), &St) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    posix::SecurityOfStatus(St, Security);
    Security.Kept = KeepsPermissions(Fd(FHandle), St);
    return true;
}

TEntryKind TFolderHandle::Kind(const std::string& Name) const {
    if (!ValidName(Name)) return ekAbsent;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    return Entry.Exists ? KindOf(Entry.Status) : ekAbsent;
}

unsigned TFolderHandle::LinkCount(const std::string& Name) const {
    if (!ValidName(Name)) return 0;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    return Entry.Exists && S_ISREG(Entry.Status.st_mode) ? static_cast<unsigned>(Entry.Status.st_nlink) : 0;
}

std::unique_ptr<TFolderHandle> TFolderHandle::Folder(const std::string& Name, std::string& Cause) const {
    if (!ValidName(Name)) {
        Cause = PlatformText::CauseBadName;
        return nullptr;
    }
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    int Handle = OpenFolderAt(Fd(FHandle), Entry.Host.c_str(), Cause);
    if (Handle < 0) return nullptr;
    return std::unique_ptr<TFolderHandle>(new TFolderHandle(NameOf(Name), Handle));
}

bool TFolderHandle::MakeFolder(const std::string& Name, std::string& Cause, const TSecurity* Security) const {
    if (!ValidName(Name)) {
        Cause = PlatformText::CauseBadName;
        return false;
    }
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    if (Entry.Exists) {
        Cause = S_ISLNK(Entry.Status.st_mode) ? PlatformText::CauseLink : PlatformText::CauseIsAFolder;
        return false;
    }
    const mode_t Mode = Security ? posix::SecurityMode(*Security) : 0777;
    if (Syscalls().MkdirAt(Fd(FHandle), Entry.Host.c_str(), Mode) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    Changed(Fd(FHandle), *FCache, std::string(), Entry.Host);
    // The mask can only take bits away; the folder, opened as itself, gets the ones wanted.
    if (Security) {
        int Made = Syscalls().OpenAt(Fd(FHandle), Entry.Host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (Made < 0 || fchmod(Made, Mode) != 0) {
            Cause = posix::CauseText(errno);
            if (Made >= 0) Syscalls().Close(Made);
            unlinkat(Fd(FHandle), Entry.Host.c_str(), AT_REMOVEDIR);
            Changed(Fd(FHandle), *FCache, Entry.Host, std::string());
            return false;
        }
        Syscalls().Close(Made);
    }
    return true;
}

namespace {

// Opens the entry Host of the folder Dir as itself (never through a link)
// and checks on what was opened that it is a real folder or a plain file
// with no other name elsewhere: a descriptor set on a second name would go
// to a file that is not the installation's. -1 with Cause otherwise.
int OpenOwnEntry(int Dir, const std::string& Host, std::string& Cause) {
    // A pipe would hold the open until someone wrote to it.
    const int Opened = Syscalls().OpenAt(Dir, Host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (Opened < 0) {
        Cause = errno == ELOOP ? std::string(PlatformText::CauseLink) : posix::CauseText(errno);
        return -1;
    }
    struct stat St;
    if (Syscalls().Fstat(Opened, &St) != 0)
        Cause = posix::CauseText(errno);
    else if (!S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode))
        Cause = PlatformText::CauseNotPlain;
    else if (S_ISREG(St.st_mode) && St.st_nlink > 1)
        Cause = PlatformText::CauseOtherName;
    else
        return Opened;
    Syscalls().Close(Opened);
    return -1;
}

}  // namespace

bool TFolderHandle::Securable(const std::string& Name, std::string& Cause) const {
    if (!ValidName(Name)) {
        Cause = PlatformText::CauseBadName;
        return false;
    }
    const int Opened = OpenOwnEntry(Fd(FHandle), Resolve(Fd(FHandle), *FCache, Name).Host, Cause);
    if (Opened < 0) return false;
    Syscalls().Close(Opened);
    return true;
}

bool TFolderHandle::SetSecurity(const std::string& Name, const TSecurity& Security, std::string& Cause) const {
    if (!ValidName(Name)) {
        Cause = PlatformText::CauseBadName;
        return false;
    }
    const int Opened = OpenOwnEntry(Fd(FHandle), Resolve(Fd(FHandle), *FCache, Name).Host, Cause);
    if (Opened < 0) return false;
    // Owner first, then the mode: fchown may clear bits the mode then sets.
    struct stat St;
    bool Done = false;
    uid_t Owner = 0;
    if (Syscalls().Fstat(Opened, &St) != 0)
        Cause = posix::CauseText(errno);
    else if (posix::SecurityOwner(Security, Owner) && Owner != St.st_uid && fchown(Opened, Owner, -1) != 0)
        Cause = posix::CauseText(errno);
    else if (fchmod(Opened, posix::SecurityMode(Security)) != 0)
        Cause = posix::CauseText(errno);
    else
        Done = true;
    Syscalls().Close(Opened);
    return Done;
}

bool TFolderHandle::SetOwnSecurity(const TSecurity& Security, std::string& Cause) const {
    if (fchmod(Fd(FHandle), posix::SecurityMode(Security)) == 0) return true;
    Cause = posix::CauseText(errno);
    return false;
}

std::vector<std::string> TFolderHandle::Entries() const {
    std::vector<std::string> Result;
    ReadNames(Fd(FHandle), *FCache);
    for (const auto& [Key, Host] : FCache->ByLowerName) {
        (void)Key;
        std::string Name;
        // A host name that code page 1252 cannot spell is kept as the host has it.
        if (!Utf8ToCp1252(Host, Name)) Name = Host;
        Result.push_back(Name);
    }
    return Result;
}

std::unique_ptr<TFileStream> TFolderHandle::OpenFile(const std::string& Name, TFileMode Mode,
                                                    const TSecurity* Security) const {
    if (Mode == fmCreate) throw std::logic_error("TFolderHandle::OpenFile: files are made new");
    const bool Creates = Mode == fmCreateNew || Mode == fmCreateNewHeld;
    auto Fail = [&](const std::string& Cause) -> std::unique_ptr<TFileStream> {
        throw Exception(FormatMessage1(Creates ? PlatformText::CannotCreateFile : PlatformText::CannotOpenFile,
                                       NameOf(Name)),
                        Cause);
    };
    if (!ValidName(Name)) return Fail(PlatformText::CauseBadName);
    // A file made new in a folder of our own needs no look first: the create
    // itself fails on anything at the name, a link included.
    TResolved Entry;
    if (Creates && FExact)
        Entry.Host = HostName(Name);
    else
        Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    int Flags = O_RDONLY;
    if (Mode == fmOpenWrite) Flags = O_WRONLY;
    if (Mode == fmOpenReadWrite) Flags = O_RDWR;
    if (Creates) {
        // Anything at the name, a link that leads nowhere included, is not ours to write.
        if (Entry.Exists) return Fail(S_ISLNK(Entry.Status.st_mode) ? PlatformText::CauseLink : posix::CauseText(EEXIST));
        Flags = O_RDWR | O_CREAT | O_EXCL;
    }
    // A pipe would hold the open until someone wrote to it (a file made new is none).
    const mode_t Made = Security ? posix::SecurityMode(*Security) & 0666 : 0666;
    int Handle = Syscalls().OpenAt(Fd(FHandle), Entry.Host.c_str(), Flags | O_NOFOLLOW | (Creates ? 0 : O_NONBLOCK), Made);
    if (Handle < 0) {
        const int Error = errno;
        return Fail(Error == ELOOP ? std::string(PlatformText::CauseLink) : posix::CauseText(Error));
    }
    auto Refuse = [&](const std::string& Cause) {
        Syscalls().Close(Handle);
        return Fail(Cause);
    };
    if (!Creates) {
        struct stat St;
        if (Syscalls().Fstat(Handle, &St) != 0) return Refuse(posix::CauseText(errno));
        if (!S_ISREG(St.st_mode)) return Refuse(posix::CauseText(S_ISDIR(St.st_mode) ? EISDIR : EINVAL));
        const bool Writes = Mode != fmOpenReadShared && Mode != fmOpenReadExclusive && Mode != fmOpenReadHeld;
        if (Writes && St.st_nlink > 1) return Refuse(PlatformText::CauseOtherName);
        fcntl(Handle, F_SETFL, fcntl(Handle, F_GETFL) & ~O_NONBLOCK);
    }
    // Windows' share modes, as far as the host can tell (as TFileStream's own open).
    const bool SharedLock = Mode == fmOpenReadShared || Mode == fmCreateNewHeld || Mode == fmOpenReadHeld;
    if (flock(Handle, (SharedLock ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) return Refuse(PlatformText::CauseInUse);
    if (Creates) Changed(Fd(FHandle), *FCache, std::string(), Entry.Host);
    return std::unique_ptr<TFileStream>(new TFileStream(NameOf(Name), Handle, Mode));
}

int32_t TFolderHandle::FileAge(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    if (!Entry.Exists || !S_ISREG(Entry.Status.st_mode)) return -1;
    return posix::DosStampFromTime(Entry.Status.st_mtime);
}

int TFolderHandle::FileGetAttr(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    if (!Entry.Exists) return -1;
    // A DOS attribute word kept with the file (as Samba and Wine keep it) is
    // the file's own; read through the folder's descriptor, never a link.
    if (S_ISREG(Entry.Status.st_mode)) {
        int File = Syscalls().OpenAt(Fd(FHandle), Entry.Host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (File >= 0) {
            char Stored[32];
            ssize_t Length = fgetxattr(File, "user.DOSATTRIB", Stored, sizeof Stored - 1);
            Syscalls().Close(File);
            if (Length > 0) {
                Stored[Length] = 0;
                return static_cast<int>(std::strtol(Stored, nullptr, 0));
            }
        }
    }
    int Attr = S_ISDIR(Entry.Status.st_mode) ? faDirectory : faArchive;
    if (faccessat(Fd(FHandle), Entry.Host.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
        Attr |= faReadOnly;
    if (Entry.Host.compare(0, 1, ".") == 0) Attr |= faHidden;
    return Attr;
}

bool TFolderHandle::Rename(const std::string& From, const TFolderHandle& Target, const std::string& To,
                           bool Replace) const {
    if (!ValidName(From) || !ValidName(To)) return false;
    // In a folder of our own the name is the name: the rename finds out
    // itself whether anything is there.
    TResolved Source;
    if (FExact) {
        Source.Host = HostName(From);
        Source.Status.st_mode = S_IFREG;
    } else {
        Source = Resolve(Fd(FHandle), *FCache, From, FExact);
        if (!Source.Exists) return false;
    }
    TResolved Destination = Resolve(Fd(Target.FHandle), *Target.FCache, To, Target.FExact);
    // A file replaced keeps its permissions: a program stays a program. They
    // go onto the plain file that is renamed itself, never through a link at
    // its name nor onto a file with another name elsewhere, and never the
    // set-user-id or set-group-id bits, which would make anyone's copy run
    // with its owner's rights.
    if (Replace && Destination.Exists && S_ISREG(Destination.Status.st_mode)) {
        const int Moved =
            Syscalls().OpenAt(Fd(FHandle), Source.Host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        struct stat St;
        if (Moved >= 0) {
            if (Syscalls().Fstat(Moved, &St) == 0 && S_ISREG(St.st_mode) && St.st_nlink == 1)
                fchmod(Moved, Destination.Status.st_mode & 0777);
            Syscalls().Close(Moved);
        }
    }
    if (Syscalls().RenameAt(Fd(FHandle), Source.Host.c_str(), Fd(Target.FHandle), Destination.Host.c_str(),
                            Replace) != 0)
        return false;
    if (&Target == this) {
        Changed(Fd(FHandle), *FCache, Source.Host, Destination.Host);
    } else {
        Changed(Fd(FHandle), *FCache, Source.Host, std::string());
        Changed(Fd(Target.FHandle), *Target.FCache, std::string(), Destination.Host);
    }
    return true;
}

bool TFolderHandle::Remove(const std::string& Name) const {
    if (!ValidName(Name)) return false;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    if (!Entry.Exists) return true;
    if (S_ISDIR(Entry.Status.st_mode)) return false;
    if (Syscalls().UnlinkAt(Fd(FHandle), Entry.Host.c_str(), 0) != 0) return errno == ENOENT;
    Changed(Fd(FHandle), *FCache, Entry.Host, std::string());
    return true;
}

TFolderIdentity TFolderHandle::Identity() const {
    TFolderIdentity Id;
    struct stat St;
    if (fstat(Fd(FHandle), &St) == 0) {
        Id.Volume = static_cast<std::uint64_t>(St.st_dev);
        Id.Number = static_cast<std::uint64_t>(St.st_ino);
    }
    return Id;
}

bool TFolderHandle::RemoveFolder(const std::string& Name, const TFolderIdentity* Same) const {
    if (!ValidName(Name)) return false;
    TResolved Entry = Resolve(Fd(FHandle), *FCache, Name, FExact);
    if (!Entry.Exists) return true;
    const int Flags = S_ISDIR(Entry.Status.st_mode) ? AT_REMOVEDIR : 0;
    if (Flags == 0 && !S_ISLNK(Entry.Status.st_mode)) return false;
    if (Same && (Flags == 0 || static_cast<std::uint64_t>(Entry.Status.st_dev) != Same->Volume ||
                 static_cast<std::uint64_t>(Entry.Status.st_ino) != Same->Number))
        return false;
    if (Syscalls().UnlinkAt(Fd(FHandle), Entry.Host.c_str(), Flags) != 0) return errno == ENOENT;
    Changed(Fd(FHandle), *FCache, Entry.Host, std::string());
    return true;
}

bool TFolderHandle::Flush() const { return posix::SyncToDisk(Fd(FHandle)) == 0; }
