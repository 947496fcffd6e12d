#include "archive/safe_names.h"

#include <cctype>

bool IsReservedDevice(const std::string& Component) {
    std::string Base = Component.substr(0, Component.find('.'));
    while (!Base.empty() && Base.back() == ' ') Base.pop_back();
    for (char& C : Base) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    if (Base == "CON" || Base == "PRN" || Base == "AUX" || Base == "NUL" || Base == "CONIN$" ||
        Base == "CONOUT$")
        return true;
    return Base.size() == 4 && (Base.compare(0, 3, "COM") == 0 || Base.compare(0, 3, "LPT") == 0) &&
           Base[3] >= '1' && Base[3] <= '9';
}

namespace {

// Windows drops trailing dots and spaces, so "..." or ".. " would become a
// step upwards or another name than the one checked.
bool IsSafeComponent(const std::string& Component) {
    if (Component.empty() || Component == "." || Component == "..") return false;
    if (Component.back() == '.' || Component.back() == ' ') return false;
    return !IsReservedDevice(Component);
}

}  // namespace

bool IsSafeRelativeTarget(const std::string& Relative, bool FullPath) {
    // The system ends a name at its first zero byte, so "..\0x" would be
    // checked as one name and opened as "..".
    if (Relative.find('\0') != std::string::npos) return false;
    // The file-name part is what follows the last "\"; a "/" in it would make
    // the host see folders that were never checked.
    std::string::size_type LastBackslash = Relative.find_last_of('\\');
    std::string FileName = LastBackslash == std::string::npos ? Relative : Relative.substr(LastBackslash + 1);
    if (FileName.find('/') != std::string::npos || !IsSafeComponent(FileName)) return false;
    if (!FullPath) return LastBackslash == std::string::npos;

    if (Relative[0] == '\\' || Relative[0] == '/' || Relative.find(':') != std::string::npos) return false;
    std::size_t Start = 0;
    for (std::size_t End; (End = Relative.find_first_of("\\/", Start)) != std::string::npos; Start = End + 1) {
        std::string Folder = Relative.substr(Start, End - Start);
        // An empty folder component ("a\\b") stays inside; dots and devices do not.
        if (!Folder.empty() && !IsSafeComponent(Folder)) return false;
    }
    return true;
}

bool IsSafeStoredTarget(const std::string& Name) {
    const bool Drive = Name.size() > 3 && std::isalpha(static_cast<unsigned char>(Name[0])) && Name[1] == ':' &&
                       Name[2] == '\\';
    return Drive && IsSafeRelativeTarget(Name.substr(3), true);
}
