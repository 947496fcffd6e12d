#include "archive/restore_target.h"

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Handles held at once: a restore's files come folder by folder.
constexpr std::size_t kMaxOpened = 32;

std::string Lower(std::string Text) {
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix) {
    if (Text.size() < Prefix.size()) return false;
    for (std::size_t I = 0; I < Prefix.size(); ++I)
        if (Cp1252Lower(Text[I]) != Cp1252Lower(Prefix[I])) return false;
    return true;
}

}  // namespace

std::shared_ptr<const TFolderHandle> TRestoreTarget::Below(const std::string& Relative, bool Make, std::string& Cause) {
    if (Relative.empty()) return FRoot;
    const std::string Key = Lower(Relative);
    auto Known = FOpened.find(Key);
    if (Known != FOpened.end()) return Known->second;
    // One level up first; an empty component ("a\\b") stays where it is.
    std::string::size_type Split = Relative.find_last_of("\\/");
    const std::string Upper = Split == std::string::npos ? std::string() : Relative.substr(0, Split);
    const std::string Name = Split == std::string::npos ? Relative : Relative.substr(Split + 1);
    std::shared_ptr<const TFolderHandle> Parent = Below(Upper, Make, Cause);
    if (Parent == nullptr || Name.empty()) return Parent;
    TEntryKind Kind = Parent->Kind(Name);
    bool Made = false;
    if (Kind == ekAbsent) {
        if (!Make) return nullptr;
        Made = Parent->MakeFolder(Name, Cause);
        // Made by another meanwhile is as good as made here.
        if (!Made && Parent->Kind(Name) != ekFolder) return nullptr;
    }
    std::unique_ptr<TFolderHandle> Opened = Parent->Folder(Name, Cause);
    if (!Opened) return nullptr;
    if (Made) Opened->MatchExactly();
    if (FOpened.size() >= kMaxOpened) FOpened.clear();
    return FOpened[Key] = std::move(Opened);
}

std::shared_ptr<const TFolderHandle> TRestoreTarget::FolderOf(const std::string& Target, std::string& Leaf, bool Make,
                                              std::string& Cause) {
    Cause.clear();
    if (!FRoot && !FRootPath.empty() && StartsWithNoCase(Target, FRootPath)) {
        // Made by its path, like any folder the caller names.
        const bool Made = !DirectoryExists(FRootPath);
        if (Made && (!Make || !ForceDirectories(FRootPath, Cause))) return nullptr;
        std::unique_ptr<TFolderHandle> Root = TFolderHandle::Open(FRootPath, Cause, lrFollow);
        if (!Root) return nullptr;
        if (Made) Root->MatchExactly();
        FRoot = std::move(Root);
    }
    if (FRoot != nullptr && StartsWithNoCase(Target, FRoot->Path())) {
        const std::string Relative = Target.substr(FRoot->Path().size());
        std::string::size_type Split = Relative.find_last_of("\\/");
        Leaf = Split == std::string::npos ? Relative : Relative.substr(Split + 1);
        return Below(Split == std::string::npos ? std::string() : Relative.substr(0, Split), Make, Cause);
    }
    // A whole stored name, or one that a handler chose: its folder is the caller's.
    Leaf = ExtractFileName(Target);
    const std::string Folder = ExtractFileDir(Target);
    // A target with no folder at all cannot be made, as the folder's creation says.
    if (Folder.empty()) {
        if (Make) throw Exception(PlatformText::CannotCreateDir);
        return nullptr;
    }
    const std::string Key = "\\\\" + Lower(Folder);
    auto Known = FOpened.find(Key);
    if (Known != FOpened.end()) return Known->second;
    if (!DirectoryExists(Folder)) {
        if (!Make || !ForceDirectories(Folder, Cause)) return nullptr;
    }
    std::unique_ptr<TFolderHandle> Opened = TFolderHandle::Open(Folder, Cause, lrFollow);
    if (!Opened) return nullptr;
    if (FOpened.size() >= kMaxOpened) FOpened.clear();
    return FOpened[Key] = std::move(Opened);
}
