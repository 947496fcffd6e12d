#include <windows.h>
#include <shlobj.h>

#include "platform/known_folders.h"
#include "platform/win32/shell_folders_win32.h"

std::string TemporaryFolder() {
    char Path[MAX_PATH + 1] = "";
    DWORD Len = GetTempPathA(sizeof Path, Path);
    if (Len == 0 || Len > MAX_PATH) return std::string();
    std::string Temp(Path, Len);
    // "C:\" keeps its backslash; every other folder is named without one.
    if (Temp.size() > 3 && Temp.back() == '\\') Temp.pop_back();
    return Temp;
}

std::string CommonStartupFolder() { return win32::ShellFolder(CSIDL_COMMON_STARTUP); }
