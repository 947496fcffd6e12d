// Folder listings and removal on Windows' own "A" functions.
#include <windows.h>

#include "platform/folders.h"
#include "platform/paths.h"

// Lists bare names, files and subfolders alike; a folder that cannot be searched gives an empty
// list.
std::vector<std::string> FolderEntries(const std::string& Folder) {
    std::vector<std::string> Names;
    WIN32_FIND_DATAA Found;
    HANDLE Search = FindFirstFileA((IncludeTrailingBackslash(Folder) + "*").c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE) return Names;
    do {
        std::string Name = Found.cFileName;
        // Kept, these two would lead a recursive caller back into this folder or its parent.
        if (Name != "." && Name != "..") Names.push_back(Name);
    } while (FindNextFileA(Search, &Found));
    FindClose(Search);
    return Names;
}

// Fails with false while the folder still has entries.
bool RemoveDir(const std::string& Name) { return RemoveDirectoryA(Name.c_str()) != 0; }
