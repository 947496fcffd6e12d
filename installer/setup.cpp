// The program: the DLL search kept to the system folder, one copy at a time,
// the component-object library for the main thread (the start-up shortcut
// needs it), then one run from the command line, whose outcome is the exit code.
#include <windows.h>

#include "installer/exit_code.h"
#include "installer/setup_run.h"
#include "installer/texts.h"
#include "platform/instance.h"
#include "platform/shell.h"
#include "platform/win32/dll_search_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR CmdLine, int) {
    // Before anything loads a DLL by name: none from the folder setup.exe runs from.
    win32::RestrictDllSearch();
    // A second copy would take the first one's half-done restore for an
    // earlier installation; it shows the first one instead and changes nothing.
    // It installs nothing and says so by its exit code, as a failed run does.
    TInstanceClaim Claim(InstallerText::InstanceName);
    if (!Claim.Held()) {
        BringToFront(InstallerText::FormClass);
        return RefuseSecondCopy(CmdLine != nullptr ? CmdLine : "");
    }
    TComInit ComLibrary;
    // A copy started with administrator rights to finish this run's work
    // runs alone: this one only waits for it.
    return RunSetup(CmdLine != nullptr ? CmdLine : "", nullptr, [&Claim] { Claim.Release(); });
}
