// The shell: starting a program, making a shortcut, and the folders the
// shell keeps for the user. Names are system paths (code page 1252).
#pragma once

#include <memory>
#include <string>

// The show command that asks for the started program's window to be shown.
inline constexpr int swShow = 5;

// Asks the shell to open FileName (start a program or open a document) with
// its default verb, Params as its parameters and DefaultDir as its working
// folder. Whether anything started is not reported.
void LaunchProgram(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                   int ShowCmd);

// The user's Programs folder as the registry names it; empty when it names none.
std::string UserProgramsFolder();
// The folder whose shortcuts start at the user's log-on, as the shell names
// it; empty when the shell names none.
std::string UserStartupFolder();

// A shortcut's file is reached only through its folder held open, never by
// its path; each of these opens the folder of the name it is given.
// Removes the shortcut that TShellLink::Save wrote as LinkFileName; true
// when none is there afterwards.
bool RemoveShortcut(const std::string& LinkFileName);
// Whether a shortcut that TShellLink::Save would write as LinkFileName is there.
bool ShortcutExists(const std::string& LinkFileName);
// Whether the shortcut LinkFileName is there and starts the program Program.
bool ShortcutLeadsTo(const std::string& LinkFileName, const std::string& Program);
// Keeps the shortcut LinkFileName's file as Copy (a name beside it, made
// new), for a take-back to put back byte for byte; false when it could not.
bool KeepShortcut(const std::string& LinkFileName, const std::string& Copy);
// Gives Copy (made by KeepShortcut) the shortcut's name again, replacing
// what is there; false when it could not. Where no kept copy is there (or
// something else is at its name) there is nothing to put back: true.
bool PutBackShortcut(const std::string& Copy, const std::string& LinkFileName);
// Removes Copy (made by KeepShortcut) when it is the plain file kept; true
// when no such file is there afterwards.
bool RemoveShortcutCopy(const std::string& Copy);

// Runs the program FileName with Params with administrator rights, asking
// for them as the system does (the consent prompt), and waits for it to end.
// Returns its exit code, or -1 when it could not run so: the rights were
// refused, or this host has no way to ask for them.
int RunElevated(const std::string& FileName, const std::string& Params);

// Removes the file of a program that may be the one running. Where a running
// program's file cannot be removed (Windows), it goes at the system's next start.
enum TProgramRemoval { prRemoved, prAtRestart, prNotRemoved };
TProgramRemoval RemoveProgramFile(const std::string& FileName);

// The component-object library, ready on the calling thread for as long as
// this object lives.
class TComInit {
public:
    TComInit();
    ~TComInit();
    TComInit(const TComInit&) = delete;
    TComInit& operator=(const TComInit&) = delete;

private:
    [[maybe_unused]] bool FReady;  // only the Windows backend has a library to release
};

// A shortcut being made. Creating one raises the platform's message when the
// shell's link object or one of its interfaces is missing; setting its target
// reports nothing; saving it says whether the file was written.
class TShellLink {
public:
    TShellLink();
    ~TShellLink();
    TShellLink(const TShellLink&) = delete;
    TShellLink& operator=(const TShellLink&) = delete;

    void SetPath(const std::string& Target);
    void SetWorkingDirectory(const std::string& Dir);
    // Writes the shortcut file LinkFileName, replacing one of that name: whole
    // under a name made new first, through the folder held open.
    // False when it was not written; Cause then says why in plain words
    // (empty when the system gave no reason).
    bool Save(const std::string& LinkFileName, std::string& Cause);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
