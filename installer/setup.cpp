// The program: the component-object library for the main thread (the
// start-up shortcut needs it), the window, and its messages until it closes.
#include <windows.h>

#include "installer/fmMain.h"
#include "platform/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    TComInit ComLibrary;
    TfrmMain frmMain;
    frmMain.Run();
    return 0;
}
