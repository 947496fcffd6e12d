// Who may change the installation (the README's "Security"), as one run
// applies it: the installation folder and the folders above it checked
// before anything is changed, the folders the run makes made with their
// descriptor, an earlier version's folder secured, the data files given the
// one right their users need, and whether the server is the run's to start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/security.h"

class TFolderHandle;

// A folder the run may not act on, with the message it ends with: whose it
// is, why, and what an administrator may do.
struct TFolderRefused : Exception {
    using Exception::Exception;
};

class TInstallSecurity {
public:
    // The model of this run: machine-wide when the installer has
    // administrator rights or is the local system account (exactly when its
    // entry goes to the machine's part of the registry), per-user otherwise.
    TInstallSecurity();
    ~TInstallSecurity();
    bool MachineWide() const { return FMachineWide; }

    // Reads the installation folder Folder (when it is there) and each folder
    // above it up to its drive's root, and decides; changes nothing. Raises,
    // with the message the run ends with, when they may not hold the
    // installation. True when Folder is an earlier installation's folder
    // that others can change, which SecureEarlier is to secure once it is held.
    bool Check(const std::string& Folder);

    // Makes the folders of Folder's path that Check did not find (or that
    // are gone since), outermost first, each new (never one someone put there
    // meanwhile) and with its descriptor from its creation: those above it,
    // and with WithFolder Folder itself. Each one made is added to Made
    // (once) and logged with its descriptor. False when one could not be
    // made; Cause then says why.
    bool MakeFolders(const std::string& Folder, std::vector<std::string>& Made, std::string& Cause,
                     bool WithFolder = true);
    // Whether the installation folder Folder is this run's to make: Check
    // did not find it, or it is gone since.
    bool ToMake(const std::string& Folder);

    // The descriptor of the installation folder and of a folder made inside
    // it, and the log line that says Path was made with it.
    const TSecurity& Subfolder() const { return FFolder; }
    void NoteMade(const std::string& Path) const;
    // Lets go of the folders of the path held since Check (a folder held
    // open cannot be removed): nothing is made through them afterwards.
    void LetGo();
    // Removes the folders MakeFolders made, deepest first, each through the
    // held one above it and only when it is empty and still the folder that
    // was made; then lets go as LetGo. Returns the paths of those that stay.
    std::vector<std::string> RemoveMadeAndLetGo();

    // Brings the earlier installation's folder held as Root into the model,
    // every level of it: its owner and list, then what the installation
    // knows in it (its programs and data, the installer's copy, TMP and
    // BACKUP with everything in them); whatever else is there, and anything
    // that is no plain file or folder with one name, is set aside (never
    // deleted) in BACKUP\Desconhecidos.<tag>. Each logged. Raises when one
    // of the installation's own names is a link or a second name, or when
    // something cannot be secured or set aside.
    void SecureEarlier(const TFolderHandle& Root) const;
    // Only the refusals of SecureEarlier, before anything changes: raises
    // when one of the installation's own names is a link or a second name.
    void CheckEarlier(const TFolderHandle& Root) const;
    // Whether Check found the folder right above the installation to be the
    // vendor's, as an earlier version made it (others may rename it), and
    // safe to secure; SecureVendor gives it the model's descriptor of a
    // folder above the installation, on its held handle, logged with what it had.
    bool VendorToSecure() const { return FVendor; }
    void SecureVendor() const;

    // Gives the data file Name of Folder the right the model gives the users
    // of a machine-wide installation (nothing to give in a per-user one);
    // Shown names it in the log. Raises when it cannot be given.
    void GiveData(const TFolderHandle& Folder, const std::string& Name, const std::string& Shown) const;

    std::function<void(const char* Pattern, const std::string& Arg)> OnLog;

private:
    void Log(const char* Pattern, const std::string& Arg) const;

    bool FMachineWide;
    TSecurity FParent, FFolder, FFile, FData;
    // What Check found: the folders of the path, the drive's root first, and
    // how many of them were there.
    std::string FChecked;
    std::vector<std::string> FChain;
    std::size_t FExisting = 0;
    // The folders of the path that were there, held from the root down since
    // the check (the deepest, which holds those above), and those the run
    // made below them, each held since it was made.
    std::unique_ptr<TFolderHandle> FHeld;
    bool FVendor = false;             // the folder above (FHeld) is to be secured
    TObjectSecurity FVendorFound;     // what it had
    std::vector<std::unique_ptr<TFolderHandle>> FMadeLevels;
};

// The folders of Folder's path, its drive's root ("C:\", "\\server\share\")
// first and Folder itself last.
std::vector<std::string> FolderChain(const std::string& Folder);
// Whether Name is one of the server's data files or its log: what its users change.
bool IsDataFile(const std::string& Name);
// Whether the run may start the server: never as the local system account,
// nor where nobody has a desktop (a service's session), where it would run
// with more rights than any of its users, seen by none of them; nor with an
// elevated token, whose rights it would keep for as long as it runs.
bool MayStartServer();
// Why it may not: the log line's pattern (nullptr when it may).
const char* ServerNotStartedWhy();
