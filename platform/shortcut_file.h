// What the two backends' shells share about a shortcut's file: it is only
// ever reached through its folder held open (the start-up folder, which the
// system names), never by its path, and written whole under a name made new
// before it takes the shortcut's name. The backends say what a shortcut's
// file is called and what its bytes are.
#pragma once

#include <string>

// The name of the file that holds the shortcut LinkFileName on this system.
std::string ShortcutFileName(const std::string& LinkFileName);
// Whether the bytes of a shortcut's file start the program Program.
bool ShortcutBytesLeadTo(const std::string& Bytes, const std::string& Program);
// Writes Bytes as the file of the shortcut LinkFileName, replacing what is
// there (a link at the name is replaced, never written through). False when
// it could not; Cause then says why.
bool WriteShortcutFile(const std::string& LinkFileName, const std::string& Bytes, std::string& Cause);
