#include "installer/takeback.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

bool RemoveTree(const std::string& Folder) {
    std::string Prefix = IncludeTrailingBackslash(Folder);
    for (const std::string& Name : FolderEntries(Folder)) {
        if (DirectoryExists(Prefix + Name))
            RemoveTree(Prefix + Name);
        else
            RemoveFile(Prefix + Name);
    }
    return RemoveDir(Folder);
}

}  // namespace

std::vector<std::string> MissingFolders(const std::string& Folder) {
    std::vector<std::string> Missing;
    std::string Dir = ExcludeTrailingBackslash(Folder);
    // The same climb as the folder's creation: a drive or a root ends it.
    while (Dir.size() >= 3 && !DirectoryExists(Dir) && ExtractFilePath(Dir) != Dir) {
        Missing.push_back(Dir);
        Dir = ExcludeTrailingBackslash(ExtractFilePath(Dir));
    }
    std::reverse(Missing.begin(), Missing.end());
    return Missing;
}

std::vector<std::string> NewEntries(const std::string& Folder, const std::vector<std::string>& Before) {
    std::vector<std::string> New;
    std::string Prefix = IncludeTrailingBackslash(Folder);
    for (const std::string& Name : FolderEntries(Folder))
        if (std::find(Before.begin(), Before.end(), Name) == Before.end()) New.push_back(Prefix + Name);
    return New;
}

std::vector<std::string> TakeBack(const std::vector<std::string>& Created) {
    std::vector<std::string> Left;
    for (auto It = Created.rbegin(); It != Created.rend(); ++It) {
        if (DirectoryExists(*It))
            RemoveTree(*It);
        else if (FileExists(*It))
            RemoveFile(*It);
        if (DirectoryExists(*It) || FileExists(*It)) Left.insert(Left.begin(), *It);
    }
    return Left;
}
