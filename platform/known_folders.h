// Folders the system names for the installer, beside the user's Programs and
// start-up folders of the shell (shell.h). System paths, without trailing "\";
// empty when the system names none.
#pragma once

#include <string>

// Where a program keeps files for the length of a run: the user's temporary folder.
std::string TemporaryFolder();
// The start-up folder shared by every user: its shortcuts run at anyone's log-on.
std::string CommonStartupFolder();
