// The Linux desktop's counterparts: $TMPDIR (or /tmp), and the system-wide
// autostart folder of the freedesktop convention, the first of
// $XDG_CONFIG_DIRS (or /etc/xdg) with "autostart".
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/known_folders.h"

namespace {

std::string Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::string(Value) : std::string();
}

std::string WithoutTrailingSlash(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return Path;
}

}  // namespace

std::string TemporaryFolder() {
    std::string Folder = Variable("TMPDIR");
    return SystemPathFromHost(WithoutTrailingSlash(Folder.empty() ? "/tmp" : Folder));
}

std::string CommonStartupFolder() {
    std::string Dirs = Variable("XDG_CONFIG_DIRS");
    std::string First = Dirs.substr(0, Dirs.find(':'));
    if (First.empty()) First = "/etc/xdg";
    return SystemPathFromHost(WithoutTrailingSlash(First) + "/autostart");
}
