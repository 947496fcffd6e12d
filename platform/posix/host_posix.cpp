#include <time.h>
#include <unistd.h>

#include "platform/cp1252.h"
#include "platform/host.h"
#include "platform/posix/posix_io.h"

namespace {

// Host paths are UTF-8 with "/"; the system's are code page 1252 with "\",
// and a path from the host's root keeps its leading separator.
std::string SystemForm(const std::string& Host) {
    std::string Text;
    if (!Utf8ToCp1252(Host, Text)) Text = Host;
    for (char& C : Text)
        if (C == '/') C = '\\';
    return Text;
}

}  // namespace

std::string ProgramFileName() {
    char Buffer[4096];
    ssize_t Len = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
    if (Len <= 0) return std::string();
    return SystemForm(std::string(Buffer, static_cast<std::size_t>(Len)));
}

std::string SystemPathFromHost(const std::string& HostPath) {
    if (HostPath.empty() || HostPath[0] == '/') return SystemForm(HostPath);
    char Buffer[4096];
    std::string Base = getcwd(Buffer, sizeof Buffer) != nullptr ? Buffer : ".";
    return SystemForm(Base + "/" + HostPath);
}

std::string SystemFolderFromHost(const std::string& HostFolder) {
    // The folder becomes a drive of its own, so that no conversion touches
    // it: letters are taken from the end of the alphabet, one per folder.
    static char Next = 'Z';
    std::string Absolute = HostFolder;
    if (Absolute.empty() || Absolute[0] != '/') {
        char Buffer[4096];
        Absolute = std::string(getcwd(Buffer, sizeof Buffer) != nullptr ? Buffer : ".") + "/" + HostFolder;
    }
    while (Absolute.size() > 1 && Absolute.back() == '/') Absolute.pop_back();
    const char Drive = Next > 'D' ? Next-- : 'D';
    posix::SetDriveRoot(Drive, Absolute);
    return std::string(1, Drive) + ":\\";
}

std::string SystemFileFromHost(const std::string& HostFile) {
    const std::string::size_type Slash = HostFile.find_last_of('/');
    // No folder named: the current one (SystemFolderFromHost takes "" so).
    const std::string Folder = Slash == std::string::npos ? "" : Slash == 0 ? "/" : HostFile.substr(0, Slash);
    const std::string Name = Slash == std::string::npos ? HostFile : HostFile.substr(Slash + 1);
    std::string SystemName;
    if (!Utf8ToCp1252(Name, SystemName)) SystemName = Name;
    return SystemFolderFromHost(Folder) + SystemName;
}

std::string ConsoleText(const std::string& Text) { return Cp1252ToUtf8(Text); }

std::string HostPathText(const std::string& SystemPath) { return posix::HostPath(SystemPath); }

// The host has no such boxes; the setting is kept for the tests to read.
namespace {
bool QuietBoxes = false;
}

void QuietSystemErrorBoxes(bool Quiet) { QuietBoxes = Quiet; }

namespace posix {
bool SystemErrorBoxesQuiet() { return QuietBoxes; }
}  // namespace posix

void PauseMilliseconds(unsigned Milliseconds) {
    struct timespec Wait = {static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
    while (nanosleep(&Wait, &Wait) != 0) {
    }
}
