/*
 * Finds the folder for a relative name through one held root handle and a map of subfolder
 * handles. FolderOf splits the name and returns the root itself or asks Sub, which opens a
 * subfolder on first use and keeps it. The pointers handed out are borrowed: Release, Close or
 * CloseAndRemove ends them.
 */
#include "installer/install_folder.h"

#include "platform/cp1252.h"
#include "platform/messages.h"

namespace {

std::string Lower(std::string Text) {
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

}  // namespace

void SplitRelative(const std::string& Relative, std::string& Folder, std::string& Leaf) {
    // The first "\" splits, so "A\B\C" gives "A" and "B\C", which FolderOf refuses.
    std::string::size_type Split = Relative.find('\\');
    Folder = Split == std::string::npos ? std::string() : Relative.substr(0, Split);
    Leaf = Split == std::string::npos ? Relative : Relative.substr(Split + 1);
}

std::unique_ptr<TInstallFolder> TInstallFolder::Open(const std::string& Path, std::string& Cause) {
    std::unique_ptr<TFolderHandle> Root = TFolderHandle::Open(Path, Cause);
    if (!Root) return nullptr;
    return std::unique_ptr<TInstallFolder>(new TInstallFolder(std::move(Root)));
}

const TFolderHandle* TInstallFolder::Sub(const std::string& Name, std::string* Cause) {
    std::string Why;
    if (!FRoot) return nullptr;
    // Keyed without case, so "TMP" and "tmp" share one handle and Release finds it under either
    // spelling.
    const std::string Key = Lower(Name);
    auto Kept = FSubs.find(Key);
    if (Kept != FSubs.end()) return Kept->second.get();
    std::unique_ptr<TFolderHandle> Opened = FRoot->Folder(Name, Why);
    if (!Opened) {
        if (Cause) *Cause = Why;
        return nullptr;
    }
    // Only a successful open is kept; a failed one is tried again next time.
    return (FSubs[Key] = std::move(Opened)).get();
}

const TFolderHandle* TInstallFolder::FolderOf(const std::string& Relative, std::string& Leaf, std::string* Cause) {
    std::string Folder;
    SplitRelative(Relative, Folder, Leaf);
    // After Close, Leaf is filled but Cause stays untouched.
    if (!FRoot) return nullptr;
    if (Folder.empty()) return FRoot.get();
    // Below a subfolder nothing more: the installer's names have at most one.
    if (Leaf.find('\\') != std::string::npos) {
        if (Cause) *Cause = PlatformText::CauseBadName;
        return nullptr;
    }
    return Sub(Folder, Cause);
}

void TInstallFolder::Release(const std::string& Name) { FSubs.erase(Lower(Name)); }

void TInstallFolder::Close() {
    FSubs.clear();
    FRoot.reset();
}

bool TInstallFolder::CloseAndRemove(unsigned MadeAbove) {
    FSubs.clear();
    // A second call finds no root and returns the earlier answer.
    if (FRoot) FGone = TFolderHandle::RemoveItself(std::move(FRoot), MadeAbove);
    FRoot.reset();
    return FGone;
}
