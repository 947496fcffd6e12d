// What the posix backend keeps about the machine that Windows would: where
// its registry lives, and who the process runs as. Tests point them at a
// scratch folder and at the account they want to stand for.
#pragma once

#include <string>

namespace posix {

// The registry is a tree of folders under HostFolder, one per root and key,
// one file per value. Empty: back to the user's own ($XDG_CONFIG_HOME or
// ~/.config, "qx-registry").
void SetRegistryRoot(const std::string& HostFolder);

// From now on (Lost true) every change to the registry is taken and said to
// be done, but never reaches it: what a power cut takes away of the changes
// the system had not yet written to the disk. Tests only.
void SetRegistryChangesLost(bool Lost);

// Stands the process in for an account; without one, root is the
// administrator, no process is the local system account, as Linux has none,
// and every process is on a person's desktop.
struct TAccountRecord {
    bool Administrator = false;
    bool LocalSystem = false;
    bool NoDesktop = false;  // run where nobody sees a desktop (a service's session)
};
// Installs Record (nullptr: back to the process's own account); the caller keeps it alive.
void SetAccountRecord(const TAccountRecord* Record);

// A volume that keeps no permissions (FAT): the file system of HostFolder is
// taken for one from now on, as a FAT file system always is (empty: none but
// the real ones). Tests only.
void SetVolumeWithoutPermissions(const std::string& HostFolder);

// The folder under which root's runs keep their one-copy claim (the claim's
// own folder is made there); empty: back to /run. Tests only.
void SetClaimRoot(const std::string& HostFolder);

}  // namespace posix
