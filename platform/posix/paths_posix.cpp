// Windows-style system paths onto the host's file system.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <map>

#include "platform/cp1252.h"
#include "platform/posix/posix_io.h"

namespace posix {
namespace {

std::map<char, std::string>& DriveRoots() {
    static std::map<char, std::string> Roots;
    return Roots;
}

std::string CurrentFolder() {
    char Buffer[4096];
    if (getcwd(Buffer, sizeof Buffer) == nullptr) return ".";
    return Buffer;
}

std::string Lowered(const std::string& Cp1252Name) {
    std::string Out = Cp1252Name;
    for (char& C : Out) C = Cp1252Lower(C);
    return Out;
}

// The entry of Folder whose name equals Name but for case, or Name itself.
std::string MatchInFolder(const std::string& Folder, const std::string& Name) {
    struct stat St;
    std::string Exact = Folder + "/" + Name;
    if (lstat(Exact.c_str(), &St) == 0) return Name;
    std::string Wanted;
    if (!Utf8ToCp1252(Name, Wanted)) return Name;
    Wanted = Lowered(Wanted);
    DIR* Dir = opendir(Folder.empty() ? "/" : Folder.c_str());
    if (Dir == nullptr) return Name;
    std::string Found = Name;
    while (dirent* Entry = readdir(Dir)) {
        std::string Candidate;
        if (Utf8ToCp1252(Entry->d_name, Candidate) && Lowered(Candidate) == Wanted) {
            Found = Entry->d_name;
            break;
        }
    }
    closedir(Dir);
    return Found;
}

}  // namespace

void SetDriveRoot(char Drive, const std::string& HostFolder) {
    DriveRoots()[static_cast<char>(std::toupper(static_cast<unsigned char>(Drive)))] = HostFolder;
}

void ClearDriveRoots() { DriveRoots().clear(); }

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

    std::string Result = Root;
    bool Resolving = true;  // once a component is missing, nothing below it can exist
    std::size_t I = Start;
    while (I <= SystemPath.size()) {
        std::size_t End = SystemPath.find_first_of("\\/", I);
        if (End == std::string::npos) End = SystemPath.size();
        if (End > I) {
            std::string Component = Cp1252ToUtf8(SystemPath.substr(I, End - I));
            if (Resolving && Component != "." && Component != "..") {
                std::string Matched = MatchInFolder(Result, Component);
                struct stat St;
                Resolving = lstat((Result + "/" + Matched).c_str(), &St) == 0;
                Component = Matched;
            }
            Result += "/" + Component;
        }
        I = End + 1;
    }
    return Result.empty() ? "/" : Result;
}

}  // namespace posix
