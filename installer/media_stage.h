// Checked installation media. When the program file carries its set's
// manifest, every volume is copied into a private folder, checked as it is
// copied, before anything is installed: the restore then reads those copies,
// so no byte that was not checked is used, no disk is asked for twice, and an
// upgrade has the whole set in hand before it changes the installation. A
// program that carries the whole set is its own media.
//
// The copies stay what was checked until they are used: their folder is made
// new under a name nobody can guess and only the running account may open it;
// each copy is made new and held open, shared with readers alone, from its
// check until the stage ends; and the restore checks each volume against the
// manifest once more as it opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/program_overlay.h"
#include "platform/error.h"
#include "platform/files.h"

class TBackupFile;

// The media could not be had: the person gave up on a disk (Cancelled), or a
// volume was damaged or not the set's and no good copy was given.
struct TMediaRefused : Exception {
    bool Cancelled;
    TMediaRefused(bool C, std::string Message) : Exception(std::move(Message)), Cancelled(C) {}
};

class TMediaStage {
public:
    // Reads the sealed part of ProgramFile; a program without one stages
    // nothing. A sealed part that does not describe the file raises TMediaRefused.
    explicit TMediaStage(const std::string& ProgramFile);
    // Closes and removes the copies and their folder, by name: a link is
    // removed, never followed.
    ~TMediaStage();
    TMediaStage(const TMediaStage&) = delete;
    TMediaStage& operator=(const TMediaStage&) = delete;

    bool Sealed() const { return FSealed; }
    bool CarriesSet() const { return FSealed && FSeal.SetLength > 0; }
    // The sealed manifest, for the restore to check each copy against again.
    const TManifest& Manifest() const { return FSeal.Manifest; }
    // The copies' folder, with trailing "\"; empty until Stage made it.
    const std::string& Folder() const { return FFolder; }

    // Told which disk is being copied and checked.
    std::function<void(const std::string& DiskNumber)> OnChecking;

    // Copies and checks every volume of the manifest, in the set's order: from
    // the loose media whose first volume is FirstVolume, asking for each
    // further disk as the restore would, or, with FirstVolume empty, from the
    // program file. A volume that differs is named in a box, and the person
    // may give another copy or give up; a manifest that is not the set opened
    // by FirstVolume's name is refused at once. Returns the first volume of
    // the copies.
    std::string Stage(const std::string& FirstVolume);

    // The restore's OnNeedDisk while it reads the copies: they are all there,
    // so nobody is asked; a volume the manifest does not know ends the restore.
    void NeedDisk(TBackupFile& Sender, uint16_t DiskID, bool& Continue);

    // Removes the folders of copies that runs stopped before their end left in
    // Temporary (the temporary folder): "QXSETUP." and sixteen hex digits,
    // holding only plain files that no run holds open; a link goes as a link,
    // never followed. Returns what it removed.
    static std::vector<std::string> RemoveLeftovers(const std::string& Temporary);

private:
    void MakeFolder();
    // Copies Source (a loose volume) into the folder, checked; false when it differs.
    bool CopyChecked(const std::string& Source, const std::string& Copy);

    std::string FProgramFile;
    bool FSealed = false;
    TProgramSeal FSeal;
    std::string FFolder;  // the copies' folder, with trailing "\"; empty until made
    // Each good copy, held open from its check to the end.
    std::vector<std::unique_ptr<TFileStream>> FCopies;
};
