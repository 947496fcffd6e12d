#pragma once

namespace win32 {

// Makes the system folder the only place a DLL named without a path is loaded
// from, for the rest of the process. A program run from a Downloads folder
// would otherwise load a version.dll or uxtheme.dll left there beside it.
// Called first thing in the entry point, before anything loads a DLL that
// the program does not import at load time. Returns false where the system
// has no such restriction (before Windows 7's KB2533623): there only the
// current folder leaves the search.
bool RestrictDllSearch();

}  // namespace win32
