// Where a restore writes: the folders its targets lead to, each held open.
// Below the destination folder every folder on a target's way is looked up
// in the one above it, made there when missing, and never entered through a
// link: a link that someone put inside the destination cannot lead a file
// elsewhere. Consecutive files of one folder share its handle, so a restore
// walks no path per file.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/folder_handle.h"

class TRestoreTarget {
public:
    // Root: the destination held open, whose Path() prefixes the targets
    // below it; nullptr when targets are whole stored names.
    explicit TRestoreTarget(std::shared_ptr<const TFolderHandle> Root) : FRoot(std::move(Root)) {}
    // The destination by its path (with its final "\"), which the caller
    // named: made when a file first needs it, and taken where a link there leads.
    explicit TRestoreTarget(std::string RootPath) : FRootPath(std::move(RootPath)) {}

    // The folder that holds Target (a system path) and the target's own name
    // in it. Below the root, missing folders are made when Make (otherwise
    // nullptr, with Cause empty, where one is missing); elsewhere the folder
    // is made by its path as the caller's own. Nullptr with Cause in plain
    // words when the folder cannot be had.
    std::shared_ptr<const TFolderHandle> FolderOf(const std::string& Target, std::string& Leaf, bool Make, std::string& Cause);

private:
    std::shared_ptr<const TFolderHandle> Below(const std::string& Relative, bool Make, std::string& Cause);

    std::shared_ptr<const TFolderHandle> FRoot;
    std::string FRootPath;  // until FRoot is open
    // Folders opened, by their relative path (below the root) or their whole
    // path (elsewhere), in lower case; a few are enough for a restore that
    // goes folder by folder.
    std::unordered_map<std::string, std::shared_ptr<const TFolderHandle>> FOpened;
};
