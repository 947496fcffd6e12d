#include "installer/folder_name.h"

#include <cctype>
#include <memory>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/paths.h"

namespace {

// The longest name the installer makes below its folder, with the "\" before
// it: a BACKUP copy's work name ("BACKUP\qxsindex.qxd.<16 hex>.~qx.$$$")
// and a restored file's in the run's own folder ("~QXNEW.<16 hex>\~QX<8 hex>-<n>.TMP").
constexpr std::size_t kLongestName = 48;
// The system's limit on a whole path, its terminating zero not counted.
constexpr std::size_t kMaxPath = 259;

}  // namespace

std::string NormalFolder(const std::string& Text) {
    std::string Path = Text;
    for (char& C : Path)
        if (C == '/') C = '\\';
    // The system's prefix for a path taken as it is names the same folder.
    if (Path.rfind("\\\\?\\UNC\\", 0) == 0)
        Path = "\\\\" + Path.substr(8);
    else if (Path.rfind("\\\\?\\", 0) == 0)
        Path = Path.substr(4);
    std::string Root;
    std::size_t At = 0;
    if (Path.size() >= 2 && std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':') {
        Root = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(Path[0])))) + ":\\";
        At = 2;
        // "C:x" is relative to the drive's current folder: no folder of ours.
        if (At < Path.size() && Path[At] != '\\') return Path;
    } else if (Path.rfind("\\\\", 0) == 0) {
        // A network share: its server and share are the root.
        std::size_t Server = Path.find('\\', 2);
        std::size_t Share = Server == std::string::npos ? std::string::npos : Path.find('\\', Server + 1);
        Root = Path.substr(0, Share) + "\\";
        At = Share == std::string::npos ? Path.size() : Share;
    } else {
        return Path;
    }
    std::vector<std::string> Names;
    while (At < Path.size()) {
        std::size_t End = Path.find('\\', At);
        if (End == std::string::npos) End = Path.size();
        std::string Name = Path.substr(At, End - At);
        // Windows drops a name's trailing dots and spaces ("QT8." is "QT8"), but "." and ".." are steps.
        if (Name != "." && Name != "..")
            while (!Name.empty() && (Name.back() == '.' || Name.back() == ' ')) Name.pop_back();
        if (Name == "..") {
            if (!Names.empty()) Names.pop_back();
        } else if (!Name.empty() && Name != ".") {
            Names.push_back(Name);
        }
        At = End + 1;
    }
    std::string Result = Root;
    for (std::size_t I = 0; I < Names.size(); ++I) Result += (I ? "\\" : "") + Names[I];
    return Result;
}

std::string SpelledFolder(const std::string& Folder) {
    if (!FolderAbsolute(Folder)) return Folder;
    std::string Cause, Where;
    std::vector<std::string> Missing;
    std::unique_ptr<TFolderHandle> Held = TFolderHandle::OpenChain(Folder, Cause, Where, &Missing);
    if (!Held) return Folder;
    std::string Spelled = Held->FinalPath();
    // Only a folder the system spells on the same drive or share is the one typed.
    if (Spelled.empty() || Spelled.size() < 2 || std::toupper(static_cast<unsigned char>(Spelled[0])) !=
                                                     std::toupper(static_cast<unsigned char>(Folder[0])))
        return Folder;
    for (const std::string& Name : Missing) Spelled = IncludeTrailingBackslash(Spelled) + Name;
    return Spelled;
}

bool FolderFits(const std::string& Folder) { return Folder.size() + kLongestName <= kMaxPath; }

bool FolderAbsolute(const std::string& Folder) {
    const bool Drive = Folder.size() >= 3 && Folder[1] == ':' && Folder[2] == '\\' &&
                       ((Folder[0] >= 'A' && Folder[0] <= 'Z') || (Folder[0] >= 'a' && Folder[0] <= 'z'));
    return Drive || Folder.rfind("\\\\", 0) == 0;
}
