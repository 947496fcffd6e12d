#include <windows.h>

#include "platform/interrupt.h"

namespace {

volatile LONG Requested = 0;

BOOL WINAPI Note(DWORD) {
    // The second request is left to the system, which ends the program.
    return InterlockedExchange(&Requested, 1) == 0 ? TRUE : FALSE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(Note, TRUE); }

bool Interrupted() { return Requested != 0; }
