// The switches that deployment tools pass to setup.exe. Both families that
// such tools know are understood: /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES,
// /DIR="x:\dir", /LOG="file" on one side, /S and /D=x:\dir on the other.
#pragma once

#include <string>

// The longest wait /CLOSETIMEOUT= may ask for, in seconds: an hour.
inline constexpr unsigned kMaxCloseTimeout = 3600;

enum TUiLevel {
    ulWindow,      // no switch: the window, and a person answers
    ulSilent,      // the window shows the progress; nobody is asked anything
    ulVerySilent,  // no window at all
};

struct TCommandLine {
    TUiLevel UiLevel = ulWindow;
    bool SuppressMsgBoxes = false;
    bool HasDir = false;
    std::string Dir;       // the installation folder, as given
    bool HasLog = false;
    std::string LogFile;   // empty with HasLog: the default log file
    bool NoLaunch = false;
    bool Uninstall = false;
    bool Purge = false;
    bool AllUsers = false;
    bool Help = false;
    // A running server is closed (asked as the system asks programs to close
    // for an update), waited for CloseTimeout seconds, ended only with
    // ForceCloseServer, and started again after the run.
    bool CloseServer = false;
    bool ForceCloseServer = false;
    bool HasCloseTimeout = false;
    unsigned CloseTimeout = 30;
    // A silent run over the same version with whole programs does nothing;
    // Repair puts back the programs that are missing or differ instead,
    // Force installs anyway.
    bool Repair = false;
    bool Force = false;

    // When the line is refused for two switches that do not go together (or
    // one without the one it needs): both, as the person is told them
    // ("/REPAIR com /FORCE", "/PURGE sem /UNINSTALL"); empty otherwise.
    std::string Conflict;

    // Whether the run may show a box or ask a question.
    bool Unattended() const { return UiLevel != ulWindow; }
};

// Reads the program's arguments (the command line without the program's own
// name). Switch names are case-insensitive. A value may be quoted, or the
// whole switch with its value; /D= takes the rest of the line, spaces and
// all, as NSIS's does, and so must come last. False with Error naming the
// first offending word when the line is not understood; Result then still
// holds what the rest said (a silent run stays silent). A switch that only
// means something beside another (/PURGE, /FORCECLOSESERVER, /CLOSETIMEOUT),
// or two that contradict each other, is named by its own name.
bool ParseCommandLine(const std::string& Text, TCommandLine& Result, std::string& Error);
