// What lives in a folder, and taking an empty folder away: what an install
// needs to find and remove exactly what it made. Names are system paths.
#pragma once

#include <string>
#include <vector>

// The names of Folder's entries (files and folders, without "." and ".."), in
// no particular order; empty when the folder cannot be read.
std::vector<std::string> FolderEntries(const std::string& Folder);
// Removes the folder Name, which must be empty; false when it could not be removed.
bool RemoveDir(const std::string& Name);
