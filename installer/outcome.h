// How an install ended: the one record that the window, a silent run, the exit
// code and the log all read, so that none of them decides on its own whether
// the server was installed.
#pragma once

#include <string>
#include <vector>

enum TOutcomeKind {
    ocInstalled,      // every file of the set written whole, the shortcut made
    ocServerRunning,  // refused: the installed server runs; nothing was changed
    ocCancelled,      // the person stopped it: a disk not given, the window closed
    ocMediaMissing,   // the archive set is not there, or a volume of it is damaged
    ocNewerInstalled, // the media are older than the version installed: nothing was changed
    ocFailed,         // anything else; Message says what
};

struct TInstallOutcome {
    TOutcomeKind Kind = ocFailed;
    // What the person is told; empty when there is nothing to say (the window
    // was closed during the restore).
    std::string Message;
    // The files and folders this run made, in the order they were made: what
    // an uninstall would take away.
    std::vector<std::string> Created;
    // Of those, what a run that did not end installed could not remove again.
    std::vector<std::string> LeftBehind;
    // Installed already, and whole: nothing was to be changed (the repeat-run rule).
    bool Unchanged = false;
    // A fresh install or an upgrade: the server starts at its end as it
    // always did (where no server runs); a repair starts none.
    bool StartsServer = false;

    bool Installed() const { return Kind == ocInstalled; }
    // Message, followed by what was left behind when anything was.
    std::string Text() const;
};
