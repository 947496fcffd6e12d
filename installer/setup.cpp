// The program: the DLL search kept to the system folder, one copy at a time,
// the component-object library for the main thread (the start-up shortcut
// needs it), the window, and its messages until it closes.
#include <windows.h>

#include "installer/fmMain.h"
#include "installer/texts.h"
#include "platform/instance.h"
#include "platform/shell.h"
#include "platform/win32/dll_search_win32.h"

namespace {
// A second copy installs nothing and says so by its exit code, as a failed run does.
constexpr int kAnotherCopyRuns = 5;
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a DLL by name: none from the folder setup.exe runs from.
    win32::RestrictDllSearch();
    // A second copy would take the first one's half-done restore for an
    // earlier installation; it shows the first one instead and changes nothing.
    TInstanceClaim Claim(InstallerText::InstanceName);
    if (!Claim.Held()) {
        BringToFront(InstallerText::FormClass);
        return kAnotherCopyRuns;
    }
    TComInit ComLibrary;
    TfrmMain frmMain;
    frmMain.Run();
    return 0;
}
