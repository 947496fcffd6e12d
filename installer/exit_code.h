// What setup.exe's exit code says, the same for a run with the window and an
// unattended one, for the tools that deploy it to read.
#pragma once

#include "installer/outcome.h"

enum TExitCode {
    ecInstalled = 0,      // installed, or uninstalled
    ecCommandLine = 1,    // the command line was not understood
    ecCancelled = 2,      // the person stopped it, or closed the window without installing
    ecServerRunning = 3,  // the server runs: nothing was changed
    ecMediaMissing = 4,   // the archive or a volume of it is missing or damaged
    ecFailed = 5,         // anything else; the log says what
    ecNewerInstalled = 6,  // a newer version is installed than the media's: nothing was changed
};

inline TExitCode ExitCodeOf(TOutcomeKind Kind) {
    switch (Kind) {
        case ocInstalled: return ecInstalled;
        case ocServerRunning: return ecServerRunning;
        case ocCancelled: return ecCancelled;
        case ocMediaMissing: return ecMediaMissing;
        case ocNewerInstalled: return ecNewerInstalled;
        case ocFailed: break;
    }
    return ecFailed;
}
