// Who may change what is installed: the one model of the README's
// "Security" section, as security descriptors. A per-user installation
// belongs to the installing account, the local system account and the
// Administrators group; a machine-wide one to the last two alone, its users
// reading and running it and changing its data files and log, nothing else.
//
// This service writes every descriptor of the model down once (as security
// descriptor definition language text, the form Windows reads and writes),
// makes folders with their descriptor at the moment they are made, sets it on
// what an earlier version left, reads what a folder has, and decides whether
// a folder and the folders above it may hold an installation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a folder or a file is to an installation.
enum TSecurityCase {
    scUserFolder,     // the installation folder and its subfolders, per-user
    scUserParent,     // a folder above it that the installer makes, per-user
    scUserFile,       // a file in it, per-user: what it takes from its folder
    scMachineFolder,  // the same three, machine-wide
    scMachineParent,
    scMachineFile,
    scMachineData,    // a data file or the server's log, machine-wide: its users may change it
    // The install record, made with its own list (nobody else may even read
    // it, so nobody can hold it open to keep upgrades and removals out).
    scUserRecord,
    scMachineRecord,
};

// The descriptor of Case as text; User is the installing account's SID as
// text, which the per-user cases name (the machine-wide ones name no account).
std::string SecurityText(TSecurityCase Case, const std::string& User);

// A descriptor of the model for the account this process runs as.
struct TSecurity {
    std::string Text;  // SecurityText(Case, RunningAccountSid())
};
TSecurity SecurityFor(TSecurityCase Case);

// The running account's SID as text ("S-1-5-18" for the local system account).
std::string RunningAccountSid();

// Well-known SIDs the model and its checks name.
namespace WellKnownSid {
inline constexpr const char* LocalSystem = "S-1-5-18";
inline constexpr const char* Administrators = "S-1-5-32-544";
inline constexpr const char* Users = "S-1-5-32-545";
inline constexpr const char* Everyone = "S-1-1-0";
inline constexpr const char* AuthenticatedUsers = "S-1-5-11";
inline constexpr const char* CreatorOwner = "S-1-3-0";
inline constexpr const char* OwnerRights = "S-1-3-4";
// The account that owns the system's own files from Windows Vista on.
inline constexpr const char* TrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}  // namespace WellKnownSid

// Access rights of files and folders, as the system numbers them.
namespace FileRight {
inline constexpr uint32_t AddFile = 0x2;          // a folder's; a file's "write data"
inline constexpr uint32_t AddSubfolder = 0x4;     // a folder's; a file's "append data"
inline constexpr uint32_t DeleteChild = 0x40;     // remove or rename anything in the folder
inline constexpr uint32_t WriteAttributes = 0x100;  // with AddFile ("write data"): make the folder a reparse point
inline constexpr uint32_t Delete = 0x10000;       // remove or rename the object itself
inline constexpr uint32_t WriteDac = 0x40000;     // change its permissions
inline constexpr uint32_t WriteOwner = 0x80000;   // take it over
inline constexpr uint32_t GenericAll = 0x10000000;
inline constexpr uint32_t GenericWrite = 0x40000000;
}  // namespace FileRight

// ACE flags, as the system numbers them.
namespace AceFlag {
inline constexpr uint8_t ObjectInherit = 0x1;     // files made inside take it
inline constexpr uint8_t ContainerInherit = 0x2;  // folders made inside take it
inline constexpr uint8_t NoPropagate = 0x4;
inline constexpr uint8_t InheritOnly = 0x8;       // not for the object itself
inline constexpr uint8_t Inherited = 0x10;        // taken from the folder above
}  // namespace AceFlag

// What an object's descriptor says, as far as the checks need it.
struct TAce {
    bool Allows = true;  // an allowing entry; otherwise a denying one
    uint8_t Flags = 0;
    uint32_t Mask = 0;
    std::string Sid;     // as text; an alias the reader does not know stays as written
};
struct TObjectSecurity {
    bool Kept = true;        // false: the volume keeps no permissions at all
    std::string Owner;
    bool HasList = true;     // false: no list at all, which lets everyone do anything
    bool Protected = false;  // the list takes nothing from the folder above
    std::vector<TAce> List;
};

// Reads descriptor text (owner "O:" and list "D:" parts; SIDs by alias or
// "S-1-..." text; rights by alias or hex). False on text it cannot read.
bool ParseSecurityText(const std::string& Text, TObjectSecurity& Security);
// The owner and list as text, every SID and right spelled out ("S-1-...", hex).
std::string SecurityTextOf(const TObjectSecurity& Security);

// Reads the owner and the list of the file or folder Name (a system path),
// the object itself when it is a link. False when they cannot be read; Cause
// then says why in plain words.
bool ReadSecurity(const std::string& Name, TObjectSecurity& Security, std::string& Cause);

// Makes the folder Name with Security's descriptor (on the host: the mode
// that stands for it), which must not exist in any form. The descriptor is
// the folder's from its creation: there is no moment without it. False when
// it could not be made so; Cause then says why.
bool CreateSecuredDir(const std::string& Name, const TSecurity& Security, std::string& Cause);

// Whether an existing folder chain may hold an installation.
struct TChainFolder {
    std::string Path;
    TObjectSecurity Security;
};
enum TChainVerdict {
    cvAccept,  // used as it is
    cvSecure,  // an earlier installation's folder that others can change: to be secured
    cvRefuse,  // nothing is to be changed
};
enum TChainReason {
    crNone,
    crOwner,      // owned by an account outside the model
    crReplace,    // others may rename, replace or remove it (or take its list over)
    crInside,     // others may make or change something inside the installation folder
};
struct TChainDecision {
    TChainVerdict Verdict = cvAccept;
    TChainReason Reason = crNone;
    std::string Path;  // the folder that decided (refused or to be secured)
    std::string Who;   // the SID outside the model that may do so
};
// Decides for an installation into Folder (nullptr when it is still to be
// made) under Parents (the existing folders above it, the drive's root
// first), run by the account Running. Inside the model are the local system
// account, the Administrators group, the system's own installer account and
// Running: the installing user of a per-user installation, or one of the
// Administrators (or the local system account) of a machine-wide one.
// HoldsInstallation: the folder holds an earlier installation of this
// server, which is secured rather than refused when others can change it.
TChainDecision DecideChain(const std::string& Running, const std::vector<TChainFolder>& Parents,
                           const TChainFolder* Folder, bool HoldsInstallation);
