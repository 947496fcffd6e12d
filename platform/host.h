// The meeting point of the host's own paths and text with the system's.
#pragma once

#include <string>

// Full path of the running program, in system form.
std::string ProgramFileName();
// A path as the user typed it on the host (relative or absolute) in system form.
std::string SystemPathFromHost(const std::string& HostPath);
// System text (code page 1252) as the host's console shows it.
std::string ConsoleText(const std::string& Text);
// A system path as the host's user would type it.
std::string HostPathText(const std::string& SystemPath);
