// Removing the installed server: its two programs, the start-up shortcut, the
// entry among installed programs and the installer's copy. The server's data,
// its log and BACKUP stay unless a purge is asked for.
#pragma once

#include <functional>
#include <string>

#include "installer/outcome.h"

struct TUninstall {
    std::string Folder;  // the installation folder
    bool Purge = false;  // the whole folder goes, data and all
    // Each step, as a line for the run's log.
    std::function<void(const std::string& Line)> OnLog;

    // Refuses while the server runs (ocServerRunning, nothing changed); asks
    // for confirmation unless the run is unattended (ocCancelled when it is
    // not given); ends ocInstalled when everything that was to go has gone,
    // its message saying what was kept and where.
    TInstallOutcome Run();
};

// Where the server to remove lives: the folder the installer's copy runs from
// when it is that copy, else the folder the entry among installed programs
// names, else the default folder.
std::string InstalledFolder();
