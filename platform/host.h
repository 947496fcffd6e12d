// The meeting point of the host's own paths and text with the system's.
#pragma once

#include <string>

// Full path of the running program, in system form.
std::string ProgramFileName();
// A path as the user typed it on the host (relative or absolute) in system form.
std::string SystemPathFromHost(const std::string& HostPath);
// A folder of the host, taken byte for byte as the user gave it (relative
// or absolute; it need not exist yet), as a system folder with its trailing
// "\": names appended to it are system names, the folder itself stays the
// host's.
std::string SystemFolderFromHost(const std::string& HostFolder);
// A file of the host: its folder as SystemFolderFromHost takes it, its own
// name in code page 1252 when it has a form there.
std::string SystemFileFromHost(const std::string& HostFile);
// System text (code page 1252) as the host's console shows it.
std::string ConsoleText(const std::string& Text);
// A system path as the host's user would type it.
std::string HostPathText(const std::string& SystemPath);

// Whether the system may stop the program with boxes of its own (a drive
// with no disk in it, a file it cannot open): not in a run nobody watches.
// Quiet false gives back the setting the program started with.
void QuietSystemErrorBoxes(bool Quiet);

// Waits Milliseconds before it returns (for a short retry).
void PauseMilliseconds(unsigned Milliseconds);
