// The one spelling of an installation folder. A folder can be typed many
// ways that Windows takes for the same one ("C:\QT2 ", "C:\\QT3",
// "c:\QT6\..\QT7", "C:\QT8."); the installer takes each once, here, into the
// plain form that the record, the entry, the shortcut, the log and every
// later run use, so that a later run that names the folder the plain way
// finds its installation.
#pragma once

#include <string>

// Text with "/" read as "\", a "\\?\" prefix taken away ("\\?\UNC\" read
// as "\\"), separators doubled one, "." and ".." resolved
// (never above the drive or share), each name's trailing dots and spaces
// dropped as Windows drops them, the drive letter in upper case, and no
// final "\" (a drive's root keeps it). Text that names no drive or network
// share is given back with only its separators made plain.
std::string NormalFolder(const std::string& Text);
// The normal folder Folder as the system spells the part of it that is
// there: the long, whole name of each folder as its folder lists it (never
// a short 8.3 name, nor another case), the names still to be made as typed.
// Folder itself when it cannot be opened.
std::string SpelledFolder(const std::string& Folder);

// Whether every name the installer makes in Folder (its work names are the
// longest) stays within the system's limit on a path's length.
bool FolderFits(const std::string& Folder);
// Whether Folder names its drive or network share: a folder without one
// would be taken from wherever the installer happens to run.
bool FolderAbsolute(const std::string& Folder);
