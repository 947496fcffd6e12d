// Folder listings and removal on the host's file system.
#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/posix/posix_io.h"

std::vector<std::string> FolderEntries(const std::string& Folder) {
    std::vector<std::string> Names;
    std::string Host = posix::HostPath(Folder);
    DIR* Dir = opendir(Host.empty() ? "/" : Host.c_str());
    if (Dir == nullptr) return Names;
    while (dirent* Entry = readdir(Dir)) {
        if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0) continue;
        std::string Name;
        // A host name that code page 1252 cannot spell is kept as the host has
        // it; the backend finds it again by that name.
        if (!Utf8ToCp1252(Entry->d_name, Name)) Name = Entry->d_name;
        Names.push_back(Name);
    }
    closedir(Dir);
    return Names;
}

bool RemoveDir(const std::string& Name) { return !Name.empty() && rmdir(posix::HostPath(Name).c_str()) == 0; }
