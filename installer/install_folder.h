// The installation folder as one run holds it: the folder itself, opened
// once and refused when it is a link or a junction, and the few subfolders
// the installer uses (TMP, BACKUP, its own folder of new files), each opened
// through it the same way when first needed. Every file the run makes,
// replaces, moves or removes is reached through these handles by a name
// relative to the folder ("qxserv32.exe", "BACKUP\qxsinfo.qxd"), never by a
// path that a link put in the folder could lead elsewhere.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/folder_handle.h"

class TInstallFolder {
public:
    // Opens the folder Path; nullptr when it is not there or is a link (Cause says which).
    static std::unique_ptr<TInstallFolder> Open(const std::string& Path, std::string& Cause);

    const TFolderHandle& Root() const { return *FRoot; }
    // The folder's path with its final "\" (still known once it is let go of).
    const std::string& Path() const { return FPath; }
    // The whole name of a name relative to the folder, for messages and logs.
    std::string NameOf(const std::string& Relative) const { return Path() + Relative; }

    // The held folder that holds Relative (the folder itself, or one of its
    // subfolders) and Relative's own name in it. Nullptr when the subfolder
    // is not there or is not a real folder (Cause says why).
    const TFolderHandle* FolderOf(const std::string& Relative, std::string& Leaf, std::string* Cause = nullptr);
    // The subfolder Name, opened through the folder and kept; nullptr as FolderOf.
    const TFolderHandle* Sub(const std::string& Name, std::string* Cause = nullptr);
    // Lets go of the subfolder Name (a held folder cannot be removed on Windows).
    void Release(const std::string& Name);
    // Lets go of every folder, the folder itself included: nothing is done
    // through this object afterwards.
    void Close();
    bool Closed() const { return FRoot == nullptr; }
    // Lets go as Close, and removes the folder itself when it is empty and
    // still the one held (through the folder above it, never by its path).
    // Whether it is gone; Gone() tells afterwards.
    // MadeAbove of the folders above it go the same way after it.
    bool CloseAndRemove(unsigned MadeAbove = 0);
    bool Gone() const { return FGone; }

private:
    explicit TInstallFolder(std::unique_ptr<TFolderHandle> Root) : FRoot(std::move(Root)), FPath(FRoot->Path()) {}

    std::unique_ptr<TFolderHandle> FRoot;
    std::string FPath;
    bool FGone = false;
    std::map<std::string, std::unique_ptr<TFolderHandle>> FSubs;  // by lower-case name
};

// Splits a relative name at its one "\" into the subfolder and the name in
// it; a name without one is in the folder itself (Folder empty).
void SplitRelative(const std::string& Relative, std::string& Folder, std::string& Leaf);
