// Windows-style system paths onto the host's file system.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/posix/posix_io.h"

namespace posix {
namespace {

std::map<char, std::string>& DriveRoots() {
    static std::map<char, std::string> Roots;
    return Roots;
}

// A folder's names by their lower case, valid while the folder's change time
// (its status change, which every new name moves and no program can set
// back, unlike the modification time that tar or cp -a restore) stays the
// same. Restoring thousands of files into one folder would otherwise read the
// whole folder for every file.
struct TListing {
    struct timespec Changed;
    // Each lower-case name: the name that answers for it, and how many names
    // of the folder share it.
    struct TNames {
        std::string First;
        int Count = 0;
    };
    std::unordered_map<std::string, TNames> ByLowerName;
};

// Restores go folder by folder: a few listings are all that is worth keeping.
constexpr std::size_t kMaxListings = 8;

std::unordered_map<std::string, TListing>& Listings() {
    static std::unordered_map<std::string, TListing> Cache;
    return Cache;
}

// Folders already resolved: the root and system folder text to the host folder.
// A restore's folders come one after another, so a bounded number is enough;
// a set of many thousands of folders would otherwise keep them all.
constexpr std::size_t kMaxResolved = 256;
std::unordered_map<std::string, std::string>& ResolvedFolders() {
    static std::unordered_map<std::string, std::string> Cache;
    return Cache;
}

std::string CurrentFolder() {
    char Buffer[4096];
    if (getcwd(Buffer, sizeof Buffer) == nullptr) return ".";
    return Buffer;
}

// The host's name for the system name SystemPath[Begin, End).
std::string HostName(const std::string& SystemPath, std::size_t Begin, std::size_t End) {
    for (std::size_t I = Begin; I < End; ++I)
        if (static_cast<unsigned char>(SystemPath[I]) >= 0x80) return Cp1252ToUtf8(SystemPath.substr(Begin, End - Begin));
    return SystemPath.substr(Begin, End - Begin);  // plain ASCII reads the same in both
}

std::string LowerKey(const std::string& Utf8Name) {
    std::string Text;
    if (!Utf8ToCp1252(Utf8Name, Text)) return Utf8Name;
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

// Names that differ only in case stand for the same system name; the first
// in byte order answers for them, whatever order the folder lists them in.
// Known is true for a name this process made, which may have been there before.
void AddName(TListing& Listing, const std::string& Name, bool Known = false) {
    auto [It, Fresh] = Listing.ByLowerName.emplace(LowerKey(Name), TListing::TNames{Name, 0});
    if (Known && !Fresh && It->second.First == Name) return;
    if (!Fresh && Name < It->second.First) It->second.First = Name;
    ++It->second.Count;
}

// Takes Name out; false when the listing can no longer tell which name
// answers for the others of its case.
bool DropName(TListing& Listing, const std::string& Name) {
    auto It = Listing.ByLowerName.find(LowerKey(Name));
    if (It == Listing.ByLowerName.end()) return true;
    if (--It->second.Count <= 0) {
        Listing.ByLowerName.erase(It);
        return true;
    }
    return It->second.First != Name;
}

bool SameTime(const struct timespec& A, const struct timespec& B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

// The key of a host folder in the caches; the root is "" in host paths.
const std::string& FolderKey(const std::string& Folder) {
    static const std::string Root = "/";
    return Folder.empty() ? Root : Folder;
}

// Folder's listing, read anew unless the one kept (It, when not the end) is current.
const TListing* Listing(const std::string& Folder, std::unordered_map<std::string, TListing>::iterator It) {
    const std::string& Host = FolderKey(Folder);
    auto& Cache = Listings();
    struct stat St;
    if (stat(Host.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return nullptr;
    if (It != Cache.end() && SameTime(It->second.Changed, St.st_ctim)) return &It->second;
    DIR* Dir = opendir(Host.c_str());
    if (Dir == nullptr) return nullptr;
    if (Cache.size() >= kMaxListings) Cache.clear();
    TListing Fresh{St.st_ctim, {}};
    while (dirent* Entry = readdir(Dir)) AddName(Fresh, Entry->d_name);
    closedir(Dir);
    return &(Cache[Host] = std::move(Fresh));
}

// The entry of Folder whose name equals Name but for case, or Name itself.
// Lookup tells what became known of the entry on the way.
std::string MatchInFolder(const std::string& Folder, const std::string& Name, bool& Exists, TLookup& Lookup) {
    Lookup.Kind = TLookup::lkUnknown;
    const std::string Key = LowerKey(Name);
    // A name that a folder's listing does not hold is absent as long as the
    // listing is current, which one look at the folder tells (the trust that
    // the match without case already puts in it): a restore asks about each
    // new file several times before creating it, and would otherwise look for
    // the name and then at the folder every time.
    auto Known = Listings().find(FolderKey(Folder));
    bool Missing = true;
    if (Known == Listings().end() || Known->second.ByLowerName.count(Key) != 0) {
        std::string Path;
        Path.reserve(Folder.size() + 1 + Name.size());
        Path.append(Folder).append(1, '/').append(Name);
        if (Syscalls().Stat(Path.c_str(), &Lookup.Status) == 0) {
            Lookup.Kind = TLookup::lkFound;
            Exists = true;
            return Name;
        }
        // A link that leads nowhere, or a folder that cannot be searched, is
        // left for the caller to find out about.
        Missing = errno == ENOENT;
    }
    const TListing* Names = Listing(Folder, Known);
    if (Names != nullptr) {
        auto Found = Names->ByLowerName.find(Key);
        if (Found != Names->ByLowerName.end()) {
            Exists = true;
            return Found->second.First;
        }
    }
    if (Missing) Lookup.Kind = TLookup::lkAbsent;
    Exists = false;
    return Name;
}

}  // namespace

namespace {

// The kept listing of HostPath's folder, or the end; Name is set to the last component.
std::unordered_map<std::string, TListing>::iterator ListingOf(const std::string& HostPath, std::string& Name) {
    std::size_t Slash = HostPath.find_last_of('/');
    if (Slash == std::string::npos) return Listings().end();
    Name = HostPath.substr(Slash + 1);
    return Listings().find(Slash == 0 ? std::string("/") : HostPath.substr(0, Slash));
}

// After a change this process made itself: the folder's change time moved
// with it, and becomes the one that tells whether the listing is current.
void TakeNewTime(std::unordered_map<std::string, TListing>::iterator It) {
    struct stat St;
    if (stat(It->first.c_str(), &St) == 0)
        It->second.Changed = St.st_ctim;
    else
        Listings().erase(It);
}

}  // namespace

// A restore makes a temporary, then renames it to its target, thousands of
// times: both changes go into the names kept, the temporary's name out of
// them again, rather than leaving the folder to be read again or a name
// that is gone to be looked for.
void NoteNewEntry(const std::string& HostPath) {
    std::string Name;
    auto It = ListingOf(HostPath, Name);
    if (It == Listings().end()) return;
    AddName(It->second, Name, true);
    TakeNewTime(It);
}

void NoteGoneEntry(const std::string& HostPath) {
    std::string Name;
    auto It = ListingOf(HostPath, Name);
    if (It == Listings().end()) return;
    if (DropName(It->second, Name))
        TakeNewTime(It);
    else
        Listings().erase(It);  // read again at the next look-up
}

// A rename within one folder: one look at the folder for both names.
void NoteRenamedEntry(const std::string& HostFrom, const std::string& HostTo) {
    std::string From, To;
    auto It = ListingOf(HostFrom, From);
    if (It == Listings().end() || ListingOf(HostTo, To) != It) {
        NoteGoneEntry(HostFrom);
        NoteNewEntry(HostTo);
        return;
    }
    if (!DropName(It->second, From)) {
        Listings().erase(It);
        return;
    }
    AddName(It->second, To, true);
    TakeNewTime(It);
}

void NoteNewFolder(const std::string& HostPath) {
    NoteNewEntry(HostPath);
    // Empty but for its own two names: its first look-up need not read it.
    struct stat St;
    if (stat(HostPath.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return;
    auto& Cache = Listings();
    if (Cache.size() >= kMaxListings) Cache.clear();
    TListing Empty{St.st_ctim, {}};
    AddName(Empty, ".");
    AddName(Empty, "..");
    Cache[HostPath] = std::move(Empty);
}

void SetDriveRoot(char Drive, const std::string& HostFolder) {
    DriveRoots()[static_cast<char>(std::toupper(static_cast<unsigned char>(Drive)))] = HostFolder;
    ResolvedFolders().clear();
}

namespace {
bool& DiskFlushes() {
    static bool Wait = true;
    return Wait;
}
}  // namespace

int SyncToDisk(int Fd) { return DiskFlushes() ? fsync(Fd) : 0; }
void SetDiskFlushes(bool Wait) { DiskFlushes() = Wait; }

void ClearDriveRoots() {
    DriveRoots().clear();
    ResolvedFolders().clear();
}

std::string HostPath(const std::string& SystemPath) {
    TLookup Ignored;
    return HostPath(SystemPath, Ignored);
}

namespace {

// The host folder SystemPath's drive maps to ("" for the host's root) and
// where the names below it start.
std::string RootOf(const std::string& SystemPath, std::size_t& Start) {
    std::string Root;
    Start = 0;
    if (SystemPath.size() >= 2 && SystemPath[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(SystemPath[0]))) {
        char Drive = static_cast<char>(std::toupper(static_cast<unsigned char>(SystemPath[0])));
        auto It = DriveRoots().find(Drive);
        Root = It != DriveRoots().end()
                   ? It->second
                   : CurrentFolder() + "/drive_" + static_cast<char>(std::tolower(Drive));
        Start = 2;
    } else if (!SystemPath.empty() && (SystemPath[0] == '\\' || SystemPath[0] == '/')) {
        Root = "";
    } else {
        Root = CurrentFolder();
    }
    while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
    if (Root == "/") Root = "";
    return Root;
}

}  // namespace

std::string DriveHostRoot(const std::string& SystemPath, std::size_t& Rest) {
    const std::string Root = RootOf(SystemPath, Rest);
    return Root.empty() ? "/" : Root;
}

std::string HostPath(const std::string& SystemPath, TLookup& Lookup) {
    Lookup.Kind = TLookup::lkUnknown;
    std::size_t Start = 0;
    const std::string Root = RootOf(SystemPath, Start);

    // Folders resolve once; only the names below the nearest resolved folder
    // are looked up each time. A new folder is thus one look-up, not one per
    // folder above it. A cached folder that has gone since is harmless: the
    // look-up of the next name then finds nothing there, as it would have.
    auto Key = [&](std::size_t End) {
        std::string Text;
        Text.reserve(Root.size() + 1 + End - Start);
        return Text.append(Root).append(1, '|').append(SystemPath, Start, End - Start);
    };
    auto& Resolved = ResolvedFolders();
    std::size_t LastSeparator = SystemPath.find_last_of("\\/");
    std::size_t FolderEnd = LastSeparator == std::string::npos || LastSeparator < Start ? Start : LastSeparator;
    std::string Result = Root;
    std::size_t I = Start;
    for (std::size_t Known = FolderEnd; Known > Start;) {
        auto Cached = Resolved.find(Key(Known));
        if (Cached != Resolved.end()) {
            Result = Cached->second;
            I = Known;
            break;
        }
        std::size_t Above = SystemPath.find_last_of("\\/", Known - 1);
        Known = Above == std::string::npos || Above < Start ? Start : Above;
    }
    if (Resolved.size() >= kMaxResolved) Resolved.clear();
    bool Resolving = true;  // once a component is missing, nothing below it can exist
    while (I <= SystemPath.size()) {
        std::size_t End = SystemPath.find_first_of("\\/", I);
        if (End == std::string::npos) End = SystemPath.size();
        if (End > I) {
            std::string Component = HostName(SystemPath, I, End);
            if (Resolving && Component != "." && Component != "..") {
                bool Exists = false;
                Component = MatchInFolder(Result, Component, Exists, Lookup);
                Resolving = Exists;
            } else {
                // Below a missing folder nothing exists.
                Lookup.Kind = Resolving ? TLookup::lkUnknown : TLookup::lkAbsent;
            }
            Result.append(1, '/').append(Component);
            if (Resolving && End <= FolderEnd) Resolved.emplace(Key(End), Result);
        } else {
            Lookup.Kind = TLookup::lkUnknown;  // the path ends with a separator
        }
        I = End + 1;
    }
    return Result.empty() ? "/" : Result;
}

}  // namespace posix
