// The repeat-run rule: what a silent run does over an installation that is
// already there. Start-up scripts and management tools run the installer
// again and again; a run whose sealed version is the one the folder's record
// last installed, and whose installation is whole in every part, changes
// nothing. Whole means: its programs and the installer's copy (each one's
// SHA-256, kept in the record when it was placed, matches the file now), the
// start-up shortcut it made (there, and leading to the folder's server), and
// the entry among installed programs (its version, folder and removal
// commands as the install wrote them). An entry alone that differs (lost
// with a cut, or changed by someone) is written again by any run; /REPAIR
// puts back exactly the parts that differ; /FORCE installs anyway. Media
// sealed without a version, and the window, install as they always did.
#pragma once

#include <string>
#include <vector>

class TFileStream;

class TFolderHandle;
class TInstallFolder;
class TInstallRecord;

enum TRunPlan {
    rpInstall,  // the install as it always was: fresh, or an upgrade
    rpNothing,  // already installed and whole: nothing to change
    rpRepair,   // the same version: only the programs that differ are put back
    rpOlder,    // the media are older than the version installed: nothing changes (/FORCE downgrades)
};

// What the machine says of the installation in a folder.
struct TInstalled {
    bool Present = false;        // the folder holds the server's files (an earlier installation)
    bool EntryHere = false;      // the entry among installed programs names this folder
    bool EntryVersioned = false;
    std::string EntryVersion;
    bool Recorded = false;       // the record holds a committed install
    bool RecordVersioned = false;
    std::string RecordVersion;
    struct TProgram {
        std::string Name;      // relative to the folder
        std::string Recorded;  // its sum when it was placed; "" when the record kept none
        std::string Now;       // its sum now; "" when there is no plain file
    };
    std::vector<TProgram> Programs;  // the server's programs and the installer's copy
    std::string Shortcut;            // the start-up shortcut the record says was made, whole; "" for none
    bool ShortcutWhole = false;      // it is there and leads to the folder's server
    bool EntryWhole = false;         // the entry says what the record's install wrote
};

struct TRunRequest {
    bool Unattended = false;
    bool Repair = false;
    bool Force = false;
    std::string Sealed;  // the version sealed into the program; "" for none
};

struct TRunDecision {
    TRunPlan Plan = rpInstall;
    // Lines for the log that say why the run goes on (empty for a plain install).
    std::vector<std::string> Why;
    // The programs (and the installer's copy) that are missing or differ
    // (rpRepair: the ones to put back), and whether the shortcut and the
    // entry are to be written again.
    std::vector<std::string> Differ;
    bool Shortcut = false;
    bool Entry = false;
    // Nothing but the entry differs: written again by any run.
    bool EntryOnly() const { return Entry && !Shortcut && Differ.empty(); }
};

TRunDecision DecideRun(const TRunRequest& Request, const TInstalled& Installed);

// Orders two product versions: each dot-separated part compared as a number
// where both are digits, as text otherwise; a version that is the other
// followed by more parts is the newer. Negative, zero or positive.
int CompareVersions(const std::string& A, const std::string& B);
// The version the folder's installation is, as far as the run trusts: the
// record's last committed install, else the entry here; "" when none says.
std::string InstalledVersion(const TInstalled& Installed);

// What the machine says of the installation in the folder held as Folder,
// whose record has been read.
TInstalled ReadInstalled(TInstallFolder& Folder, const TInstallRecord& Record);

// The SHA-256 of what Source holds from its start (64 lower-case hex
// digits); Source is back at its start afterwards.
std::string StreamSum(TFileStream& Source);
// The SHA-256 of the plain file Name of Folder (64 lower-case hex digits),
// read through the folder held open; "" when there is none or it cannot be read.
std::string FileSum(const TFolderHandle& Folder, const std::string& Name);
