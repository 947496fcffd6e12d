// The folders the shell names by their CSIDL, for the shell and the special folders.
#pragma once

#include <string>

namespace win32 {

// The folder's path, made when the shell names it but it does not exist yet;
// empty when the shell names none.
std::string ShellFolder(int Csidl);

}  // namespace win32
