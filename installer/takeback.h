// Taking back what a run of the installer did, from its install record: the
// take-back of a run that fails, and the recovery of one that was cut short.
// Whatever the record does not name is never touched, and no removal goes
// through a symbolic link or a junction.
#pragma once

#include <string>
#include <vector>

#include "installer/install_record.h"

// The folders of Folder's path that do not exist yet, outermost first: those
// that exist after it was made are the ones this run made.
std::vector<std::string> MissingFolders(const std::string& Folder);

// Removes the installer's own folders (its temporary copies, its folder of
// new files) with everything in them, last first; a link in them goes as a
// link, its target never entered. Returns what is still there.
std::vector<std::string> TakeBack(const std::vector<std::string>& Created);

// Removes the folders Made, last first, each only when it is empty: whatever
// someone else put there meanwhile keeps them.
void RemoveEmptyFolders(const std::vector<std::string>& Made);

// Whether the two files hold the same bytes.
bool SameContent(const std::string& A, const std::string& B);
// A name beside Path where nothing is, for Path's earlier content.
std::string AsideName(const std::string& Path);

// Takes back the record's last run, newest step first: removes what it made
// that is still as it made it, puts back what it replaced. A step that cannot
// be undone stops the take-back there, and the record keeps the rest for the
// next run. Returns what could not be put back; empty when all was.
std::vector<std::string> TakeBackRun(TInstallRecord& Record);

// Finishes the clean-up of an install run that reached its commit mark: the
// earlier contents kept aside and the folder of new files go.
void CompleteRun(TInstallRecord& Record);

// What finishing an interrupted run in a folder did.
struct TRecovery {
    bool Found = false;      // the folder's record held an unfinished run
    bool Completed = false;  // it was completed rather than taken back
    bool Removal = false;    // it was an uninstall
    std::vector<std::string> Left;  // what could not be put back
    std::string Message() const;    // what the person is told
};

// Finds an unfinished run in the record of the installation in Folder and
// finishes it: a run that reached its commit mark is completed, any other is
// taken back. Afterwards the folder is the installation before the run or
// the one after it.
TRecovery RecoverUnfinished(const std::string& Folder);
