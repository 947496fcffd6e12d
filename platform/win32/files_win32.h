// What the Windows backend's file services share.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// The system's error code in plain words, or "" for one without a text.
std::string CauseText(DWORD Error);

}  // namespace win32
