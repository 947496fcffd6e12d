// A DLL planted beside setup.exe under the name of a system DLL: when it is
// ever loaded, it leaves NAME.loaded beside itself, which the test looks for.
// It does nothing else, so a program that gets it instead of the real DLL
// may fail afterwards; the marker is already there by then.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID) {
    if (Reason == DLL_PROCESS_ATTACH) {
        char Path[MAX_PATH + 8];
        const DWORD Length = GetModuleFileNameA(Instance, Path, MAX_PATH);
        if (Length > 0 && Length < MAX_PATH) {
            lstrcatA(Path, ".loaded");
            HANDLE Marker = CreateFileA(Path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (Marker != INVALID_HANDLE_VALUE) CloseHandle(Marker);
        }
    }
    return TRUE;
}
