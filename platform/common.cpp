/*
 * Fills message patterns, cuts and adjusts path strings, makes random hex text, and removes a held
 * folder along with folders above it. The path functions work on the text alone and never look at
 * the disk. The folder removal uses them to get, from a folder's full path, the name to remove in
 * its parent.
 */
#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/paths.h"
#include "platform/private_folder.h"

// Only the first "%s" is filled, and one inside Arg stays as it is; a pattern without any comes
// back unchanged, Arg dropped.
std::string FormatMessage1(const std::string& Pattern, const std::string& Arg) {
    std::string::size_type At = Pattern.find("%s");
    if (At == std::string::npos) return Pattern;
    return Pattern.substr(0, At) + Arg + Pattern.substr(At + 2);
}

namespace {

std::string::size_type LastDelimiter(const std::string& Path) {
    return Path.find_last_of("\\:");
}

}  // namespace

std::string ExtractFileName(const std::string& Path) {
    auto At = LastDelimiter(Path);
    return At == std::string::npos ? Path : Path.substr(At + 1);
}

std::string ExtractFilePath(const std::string& Path) {
    auto At = LastDelimiter(Path);
    return At == std::string::npos ? std::string() : Path.substr(0, At + 1);
}

std::string ExtractFileDir(const std::string& Path) {
    auto At = LastDelimiter(Path);
    if (At == std::string::npos) return std::string();
    // "C:\x" and "\x" keep the "\" of their root; a plain "C:x" has none to keep.
    if (At > 0 && Path[At] == '\\' && Path[At - 1] != ':' && Path[At - 1] != '\\')
        return Path.substr(0, At);
    return Path.substr(0, At + 1);
}

// Separators are searched along with the dot, so a folder's dot is not taken for an extension:
// "C:\a.b\c" with ".txt" gives "C:\a.b\c.txt".
std::string ChangeFileExt(const std::string& Path, const std::string& Ext) {
    auto Dot = Path.find_last_of(".\\:");
    if (Dot == std::string::npos || Path[Dot] != '.') return Path + Ext;
    return Path.substr(0, Dot) + Ext;
}

std::string IncludeTrailingBackslash(const std::string& Path) {
    if (!Path.empty() && Path.back() == '\\') return Path;
    return Path + "\\";
}

// Takes off one backslash at most, even a root's: "C:\" becomes "C:".
std::string ExcludeTrailingBackslash(const std::string& Path) {
    if (!Path.empty() && Path.back() == '\\') return Path.substr(0, Path.size() - 1);
    return Path;
}

std::string RandomHex(unsigned Count) {
    std::string Bytes(Count, '\0');
    RandomBytes(reinterpret_cast<unsigned char*>(Bytes.data()), Count);
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (unsigned char C : Bytes) {
        Text += Digits[C >> 4];
        Text += Digits[C & 15];
    }
    return Text;
}

// Above counts the parents to try after the folder itself; the result tells only whether the
// folder itself went.
bool TFolderHandle::RemoveItself(std::unique_ptr<TFolderHandle> Folder, unsigned Above) {
    bool First = false;
    for (unsigned Level = 0; Folder && Folder->FAbove && Level <= Above; ++Level) {
        const TFolderIdentity Same = Folder->Identity();
        const std::string Name =
            ExtractFileName(ExcludeTrailingBackslash(Folder->FFinal.empty() ? Folder->FPath : Folder->FFinal));
        // The parent is moved out first, or the reset below would destroy it with its child.
        std::unique_ptr<TFolderHandle> Up = std::move(Folder->FAbove);
        // A folder held open cannot be removed: its own handle goes first.
        Folder.reset();
        const bool Gone = Up->RemoveFolder(Name, &Same);
        if (Level == 0) First = Gone;
        if (!Gone) break;
        Folder = std::move(Up);
    }
    return First;
}
