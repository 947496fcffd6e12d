#include <windows.h>

#include "platform/win32/dll_search_win32.h"

namespace win32 {

namespace {
// The values of the newer loader's flags, for headers of older Windows.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

template <typename T>
T Function(HMODULE Module, const char* Name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

}  // namespace

bool RestrictDllSearch() {
    HMODULE Kernel = GetModuleHandleA("kernel32.dll");
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    using TSetDllDirectory = BOOL(WINAPI*)(LPCSTR);
    if (auto SetDefault = Function<TSetDefaultDllDirectories>(Kernel, "SetDefaultDllDirectories")) {
        if (SetDefault(kSearchSystem32)) return true;
    }
    // An empty string takes the current folder out of the search (XP SP1 on).
    if (auto SetDirectory = Function<TSetDllDirectory>(Kernel, "SetDllDirectoryA")) SetDirectory("");
    return false;
}

}  // namespace win32
