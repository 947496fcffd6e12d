// The entry that lists the installed server where Windows lists installed
// programs (Add/Remove Programs), and the command that removes it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

// The values an install writes into the entry: all that a run keeps and puts back.
inline constexpr const char* kEntryStrings[] = {"DisplayName",     "DisplayVersion",  "Publisher",
                                                "InstallLocation", "DisplayIcon",     "UninstallString",
                                                "QuietUninstallString"};
inline constexpr const char* kEntryNumbers[] = {"EstimatedSize", "NoModify", "NoRepair"};

struct TUninstallEntry {
    std::string DisplayName;
    std::string DisplayVersion;
    std::string Publisher;
    std::string InstallLocation;  // without trailing "\"
    std::string DisplayIcon;
    std::string UninstallString;
    std::string QuietUninstallString;
    uint32_t EstimatedSize = 0;  // kilobytes
};

// The entry for the server installed in Folder (with trailing "\") from the
// set whose first volume is FirstVolume: its version is Version, the one the
// vendor sealed into the program (none when empty: a title's words are no
// version), its size what the set holds.
TUninstallEntry EntryFor(const std::string& Folder, const std::string& FirstVolume, const std::string& Version);

// Where the entry goes: the machine's part for an administrator (every user
// sees it), the user's own otherwise.
TRegistryRoot EntryRoot();
// Writes (or rewrites, on an upgrade) the entry; false when it could not be written.
bool WriteUninstallEntry(const TUninstallEntry& Entry);
// Keeps the entry in Root, when there is one, whole beside it (EntryCopyKey,
// any earlier copy replaced), for a take-back to put back; true when there
// was one. Raises when it could not be kept.
bool KeepEntry(TRegistryRoot Root);
// Removes the entry from every part this process may change; false when one is left.
bool RemoveUninstallEntry();
// The installation folder an entry names, the machine's first; empty when none does.
std::string RegisteredLocation();
