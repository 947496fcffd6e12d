// Windows-style system paths onto the host's file system.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <unordered_map>

#include "platform/cp1252.h"
#include "platform/posix/posix_io.h"

namespace posix {
namespace {

std::map<char, std::string>& DriveRoots() {
    static std::map<char, std::string> Roots;
    return Roots;
}

// A folder's names by their lower case, valid while the folder's change time
// stays the same. Restoring thousands of files into one folder would
// otherwise read the whole folder for every file.
struct TListing {
    struct timespec Changed;
    std::unordered_map<std::string, std::string> ByLowerName;
};

// Restores go folder by folder: a few listings are all that is worth keeping.
constexpr std::size_t kMaxListings = 8;

std::unordered_map<std::string, TListing>& Listings() {
    static std::unordered_map<std::string, TListing> Cache;
    return Cache;
}

// Folders already resolved: the root and system folder text to the host folder.
std::unordered_map<std::string, std::string>& ResolvedFolders() {
    static std::unordered_map<std::string, std::string> Cache;
    return Cache;
}

std::string CurrentFolder() {
    char Buffer[4096];
    if (getcwd(Buffer, sizeof Buffer) == nullptr) return ".";
    return Buffer;
}

std::string LowerKey(const std::string& Utf8Name) {
    std::string Text;
    if (!Utf8ToCp1252(Utf8Name, Text)) return Utf8Name;
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

bool SameTime(const struct timespec& A, const struct timespec& B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

const TListing* Listing(const std::string& Folder) {
    const std::string Host = Folder.empty() ? "/" : Folder;
    struct stat St;
    if (stat(Host.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return nullptr;
    auto& Cache = Listings();
    auto It = Cache.find(Host);
    if (It != Cache.end() && SameTime(It->second.Changed, St.st_mtim)) return &It->second;
    DIR* Dir = opendir(Host.c_str());
    if (Dir == nullptr) return nullptr;
    if (Cache.size() >= kMaxListings) Cache.clear();
    TListing Fresh{St.st_mtim, {}};
    while (dirent* Entry = readdir(Dir)) Fresh.ByLowerName.emplace(LowerKey(Entry->d_name), Entry->d_name);
    closedir(Dir);
    return &(Cache[Host] = std::move(Fresh));
}

// The entry of Folder whose name equals Name but for case, or Name itself.
std::string MatchInFolder(const std::string& Folder, const std::string& Name, bool& Exists) {
    struct stat St;
    if (lstat((Folder + "/" + Name).c_str(), &St) == 0) {
        Exists = true;
        return Name;
    }
    const TListing* Names = Listing(Folder);
    if (Names != nullptr) {
        auto Found = Names->ByLowerName.find(LowerKey(Name));
        if (Found != Names->ByLowerName.end()) {
            Exists = true;
            return Found->second;
        }
    }
    Exists = false;
    return Name;
}

}  // namespace

void NoteNewEntry(const std::string& HostPath) {
    std::size_t Slash = HostPath.find_last_of('/');
    if (Slash == std::string::npos) return;
    std::string Folder = Slash == 0 ? "/" : HostPath.substr(0, Slash);
    auto It = Listings().find(Folder);
    struct stat St;
    if (It == Listings().end() || stat(Folder.c_str(), &St) != 0) return;
    std::string Name = HostPath.substr(Slash + 1);
    It->second.ByLowerName.emplace(LowerKey(Name), Name);
    It->second.Changed = St.st_mtim;
}

void SetDriveRoot(char Drive, const std::string& HostFolder) {
    DriveRoots()[static_cast<char>(std::toupper(static_cast<unsigned char>(Drive)))] = HostFolder;
    ResolvedFolders().clear();
}

void ClearDriveRoots() {
    DriveRoots().clear();
    ResolvedFolders().clear();
}

std::string HostPath(const std::string& SystemPath) {
    std::string Root;
    std::size_t Start = 0;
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

    // The folder part resolves once; only the last name is looked up each time.
    std::size_t LastSeparator = SystemPath.find_last_of("\\/");
    std::size_t FolderEnd = LastSeparator == std::string::npos || LastSeparator < Start ? Start : LastSeparator;
    std::string FolderKey = Root + '|' + SystemPath.substr(Start, FolderEnd - Start);
    std::string Result = Root;
    bool Resolving = true;  // once a component is missing, nothing below it can exist
    std::size_t I = Start;
    // A cached folder that has gone since is harmless: the look-up of the last
    // name then finds nothing there, as it would have.
    auto Cached = ResolvedFolders().find(FolderKey);
    if (Cached != ResolvedFolders().end()) {
        Result = Cached->second;
        I = FolderEnd;
    }
    bool FolderKnown = I == FolderEnd;
    while (I <= SystemPath.size()) {
        if (!FolderKnown && I > FolderEnd && Resolving) {
            ResolvedFolders()[FolderKey] = Result;
            FolderKnown = true;
        }
        std::size_t End = SystemPath.find_first_of("\\/", I);
        if (End == std::string::npos) End = SystemPath.size();
        if (End > I) {
            std::string Component = Cp1252ToUtf8(SystemPath.substr(I, End - I));
            if (Resolving && Component != "." && Component != "..") {
                bool Exists = false;
                Component = MatchInFolder(Result, Component, Exists);
                Resolving = Exists;
            }
            Result += "/" + Component;
        }
        I = End + 1;
    }
    return Result.empty() ? "/" : Result;
}

}  // namespace posix
