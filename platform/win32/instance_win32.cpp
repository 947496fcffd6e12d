// The claim is a named mutex in the machine's global namespace, which the
// system releases when the holder ends however it ends: a copy run as the
// local system account and one in a person's session see the same claim.
#include <windows.h>

#include "platform/instance.h"

TInstanceClaim::TInstanceClaim(const std::string& Name) : FHandle(0), FHeld(false) {
    HANDLE Mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + Name).c_str());
    // Another copy has it, or it cannot be made or opened at all (another
    // account made it): either way this copy cannot be sure it is alone.
    FHeld = Mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    FHandle = reinterpret_cast<std::intptr_t>(Mutex);
}

TInstanceClaim::~TInstanceClaim() { Release(); }

void TInstanceClaim::Release() {
    if (FHandle) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    FHandle = 0;
    FHeld = false;
}

bool BringToFront(const std::string& ClassName) {
    HWND Window = FindWindowA(ClassName.c_str(), nullptr);
    if (Window == nullptr) return false;
    if (IsIconic(Window)) ShowWindow(Window, SW_RESTORE);
    // A modal box of the other copy is what the person has to answer first.
    HWND Front = GetLastActivePopup(Window);
    SetForegroundWindow(Front ? Front : Window);
    return true;
}
