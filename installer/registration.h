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
// The entry for the server installed in Folder, of the version Version and
// Size kilobytes.
TUninstallEntry EntryOf(const std::string& Folder, const std::string& Version, uint32_t Size);

// Where the entry goes: the machine's part for an administrator (every user
// sees it), the user's own otherwise.
TRegistryRoot EntryRoot();
// Whether this run installs for the machine (it has administrator rights or
// is the local system account) rather than for the running user alone: the
// entry's root, the security model and what a record may name follow from it.
bool MachineWideRun();
// Writes (or rewrites, on an upgrade) the entry, and flushes it to the disk;
// false when it could not be written.
bool WriteUninstallEntry(const TUninstallEntry& Entry);
// The same in Registry's part; and whether Registry's entry says what Entry says.
bool WriteEntry(TRegistry& Registry, const TUninstallEntry& Entry);
bool EntryWritten(const TRegistry& Registry, const TUninstallEntry& Entry);
// Whether Registry's entry says what Entry's words say (its name, version,
// folder, icon and removal commands; its numbers not compared).
bool EntrySays(const TRegistry& Registry, const TUninstallEntry& Entry);
// Where a run (by its step's tag) keeps the earlier entry: in the same part
// of the registry as the entry, which only who may change the entry may
// change too, and one key a run, so that no run ever takes another's.
std::string EntryCopy(const std::string& Tag);
// The value that marks a kept entry whole: a copy without it was cut short,
// and the entry was not yet touched.
inline constexpr const char* kEntryKept = "Kept";
// Keeps the entry in Root whole as EntryCopy(Tag), on the disk, marked
// whole last; raises when it could not be kept (nothing is then kept).
void KeepEntry(TRegistryRoot Root, const std::string& Tag);
// Removes the copy KeepEntry made, and the keys above it that nothing else
// needs; true when it is gone.
bool DropEntryCopy(TRegistry& Registry, const std::string& Tag);
// Removes the entry from every part this process may change; false when one is left.
bool RemoveUninstallEntry();
// The installation folder an entry names, the machine's first; empty when none does.
std::string RegisteredLocation();
