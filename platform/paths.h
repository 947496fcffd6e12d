// Path helpers on Windows-style paths: "\" separates folders, "X:" names a
// drive. Pure text functions, the same on every backend.
#pragma once

#include <string>

// The file-name part: what follows the last "\" or ":".
std::string ExtractFileName(const std::string& Path);
// The folder part up to and including the last "\" or ":".
std::string ExtractFilePath(const std::string& Path);
// The folder part without its trailing "\" (a drive root such as "C:\" keeps it).
std::string ExtractFileDir(const std::string& Path);
// Path with the extension of its file-name part replaced (Ext includes the dot).
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);
// Path ending in exactly one "\" of its own, ready for a file name to be appended.
std::string IncludeTrailingBackslash(const std::string& Path);
// Path without one trailing "\".
std::string ExcludeTrailingBackslash(const std::string& Path);
