#include <windows.h>
#include <shlobj.h>

#include "platform/win32/shell_folders_win32.h"

namespace win32 {

// The shell's folder functions are looked up rather than imported: a Windows
// whose shell lacks them still runs the program, and simply names no folder.
// A folder the shell names but has not made yet is made, as the shell would.
std::string ShellFolder(int Csidl) {
    HMODULE Shell = GetModuleHandleA("shell32.dll");
    if (Shell == nullptr) Shell = LoadLibraryA("shell32.dll");
    if (Shell == nullptr) return std::string();
    char Path[MAX_PATH + 1] = "";
    using TGetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    using TGetSpecialFolderPath = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    if (auto GetFolderPath =
            reinterpret_cast<TGetFolderPath>(reinterpret_cast<void*>(GetProcAddress(Shell, "SHGetFolderPathA")))) {
        if (GetFolderPath(nullptr, Csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, Path) == S_OK) return Path;
        return std::string();
    }
    if (auto GetSpecialFolderPath = reinterpret_cast<TGetSpecialFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(Shell, "SHGetSpecialFolderPathA")))) {
        if (GetSpecialFolderPath(nullptr, Path, Csidl, TRUE)) return Path;
    }
    return std::string();
}

}  // namespace win32
