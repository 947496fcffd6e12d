// The posix shell, the Linux desktop's way: a program is spawned in its
// working folder, a shortcut is a freedesktop autostart entry. Tests give it
// the folders that the registry and the shell would name, and read back what
// it was asked to do.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace posix {

struct TShellRecord {
    // Given by the test (system paths).
    std::string ProgramsFolder;  // the registry's Programs folder; empty: it names none
    std::string StartupFolder;   // the start-up folder; empty: the shell names none
    std::string LinkFailure;     // not empty: making a shortcut fails with it, as without a link object

    // What the shell was asked to do.
    struct TLaunch {
        std::string FileName;
        std::string Params;
        std::string DefaultDir;
        int ShowCmd = 0;
        pid_t Pid = -1;  // -1: nothing started
    };
    struct TLink {
        std::string FileName;  // the shortcut's name as asked for (".lnk")
        std::string Target;
        std::string WorkingDirectory;
        bool Saved = false;  // whether the entry was written
    };
    std::vector<TLaunch> Launches;
    std::vector<TLink> Links;
};

// Installs Record (nullptr: back to the desktop's own folders); the caller keeps it alive.
void SetShellRecord(TShellRecord* Record);

// Params split into arguments the way Windows programs split their command line.
std::vector<std::string> CommandLineArguments(const std::string& Params);

// The autostart entry (UTF-8) that stands for a shortcut named Name to the
// host program Target, run in the host folder Folder.
std::string DesktopEntry(const std::string& Name, const std::string& Target, const std::string& Folder);

}  // namespace posix
