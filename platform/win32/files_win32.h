// What the Windows backend's file services share.
#pragma once

#include <windows.h>

#include <string>

#include "platform/files.h"

namespace win32 {

// The system's error code in plain words, or "" for one without a text.
std::string CauseText(DWORD Error);

// What CreateFile is asked for to open a file as Mode.
struct TOpenFlags {
    DWORD Access = GENERIC_READ;
    DWORD Share = 0;
    DWORD Disposition = OPEN_EXISTING;
};
TOpenFlags OpenFlags(TFileMode Mode);

}  // namespace win32
