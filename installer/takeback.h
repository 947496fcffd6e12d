// Finding what an install made, and taking exactly that away again when the
// install does not end installed. Whatever was there before is never touched.
#pragma once

#include <string>
#include <vector>

// The folders of Folder's path that do not exist yet, outermost first: those
// that exist after it was made are the ones this run made.
std::vector<std::string> MissingFolders(const std::string& Folder);

// The entries of Folder (full names) that are not among Before (names as
// FolderEntries gave them).
std::vector<std::string> NewEntries(const std::string& Folder, const std::vector<std::string>& Before);

// Removes Created, last made first; a folder goes with everything in it (it
// did not exist before, so all it holds came after). Returns what is still there.
std::vector<std::string> TakeBack(const std::vector<std::string>& Created);
