// Removing the installed server, from its install record: what the installs
// put there (its two programs, TMP, the start-up shortcut, the entry among
// installed programs and the installer's copy) goes; the server's data, its
// log and BACKUP stay unless a purge is asked for. Nothing an install did not
// put there is removed, and nothing is removed through a link.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installer/install_record.h"
#include "installer/outcome.h"
#include "installer/server_close.h"

class TInstallRecord;

struct TUninstall {
    std::string Folder;  // the installation folder
    bool Purge = false;  // the data files go too, and the folder when nothing else is left in it
    // A running server is closed first (and started again when the removal does not happen).
    TServerCloseSettings ServerClose;
    // The command line, for the copy that runs with administrator rights when
    // the installation is the machine's and this run has none.
    std::string Arguments;
    // Each step, as a line for the run's log.
    std::function<void(const std::string& Line)> OnLog;
    // Called before the copy with administrator rights is started: this run
    // lets go of what would keep that copy from running.
    std::function<void()> OnHandOver;
    // A run cut short in the folder, finished before this one: the servers
    // it closed come back unless this removal takes the server away.
    TRecovery CutRun;

    // Refuses while any program to remove runs or any file to remove is in
    // use (ocFailed, naming them), or while the server runs (ocServerRunning;
    // without closing it as ServerClose says, or when it does not close),
    // with nothing changed and nothing closed; asks for
    // confirmation unless the run is unattended (ocCancelled when it is not
    // given); ends ocInstalled when everything that was to go has gone, its
    // message saying what was kept and where.
    TInstallOutcome Run();
};

// Where the server to remove lives when nothing else says: the folder the
// entry among installed programs names, else the default folder.
std::string InstalledFolder();

// The installation folder of the installer's copy Program (a whole path):
// its own folder when the record there shows that a committed install made
// that copy, or when a record there cannot be trusted (the removal then says
// so); empty when the copy belongs to no installation.
std::string OwnInstallation(const std::string& Program);
