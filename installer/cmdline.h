// The switches that deployment tools pass to setup.exe. Both families that
// such tools know are understood: /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES,
// /DIR="x:\dir", /LOG="file" on one side, /S and /D=x:\dir on the other.
#pragma once

#include <string>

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

    // Whether the run may show a box or ask a question.
    bool Unattended() const { return UiLevel != ulWindow; }
};

// Reads the program's arguments (the command line without the program's own
// name). Switch names are case-insensitive. A value may be quoted, or the
// whole switch with its value; /D= takes the rest of the line, spaces and
// all, as NSIS's does, and so must come last. False with Error naming the
// first offending word when the line is not understood; Result then still
// holds what the rest said (a silent run stays silent).
bool ParseCommandLine(const std::string& Text, TCommandLine& Result, std::string& Error);
