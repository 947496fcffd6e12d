// The registry as folders: <root>/<HKEY_...>/<key part>/.../<value>.sz or
// .dword. Names are kept in lower case, since the registry's are
// case-insensitive, with the characters a file name cannot hold escaped. As
// on Windows, the machine's part is written only with administrator rights.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/account.h"
#include "platform/cp1252.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace posix {
namespace {

// Empty means no folder was set, and RootFolder then works one out from the environment on each
// call.
std::string& RegistryRoot() {
    static std::string Root;
    return Root;
}

// While set, writes and deletions that pass the rights check report success and leave the files as
// they were, so a later read shows the old state.
bool& ChangesLost() {
    static bool Lost = false;
    return Lost;
}

fs::path RootFolder(TRegistryRoot Root) {
    std::string Base = RegistryRoot();
    if (Base.empty()) {
        const char* Config = std::getenv("XDG_CONFIG_HOME");
        const char* Home = std::getenv("HOME");
        // An empty variable counts as unset. With only HOME=/home/ana the base is
        // /home/ana/.config/qx-registry; with neither variable it lies below the current folder.
        Base = Config && *Config ? std::string(Config) : std::string(Home && *Home ? Home : ".") + "/.config";
        Base += "/qx-registry";
    }
    return fs::path(Base) / (Root == rrLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
}

// One key part or value name as a file name: lower case, UTF-8, with "/",
// "%", "@", NUL and a leading "." written as %XX. The unnamed value is "@".
std::string FileName(const std::string& Name) {
    if (Name.empty()) return "@";
    std::string Lower;
    for (char C : Name) Lower += Cp1252Lower(C);
    std::string Out;
    for (std::size_t I = 0; I < Lower.size(); ++I) {
        unsigned char C = static_cast<unsigned char>(Lower[I]);
        // Escaping "%" keeps different names apart, and escaping "@" keeps a value of that name
        // ("%40") from meeting the unnamed one. The leading "." turns ".." into "%2E.", so a key
        // part cannot climb out of its folder. "A/B" becomes "a%2Fb".
        if (C == '/' || C == '%' || C == '@' || C == 0 || (I == 0 && C == '.')) {
            char Hex[4];
            std::snprintf(Hex, sizeof Hex, "%%%02X", C);
            Out += Hex;
        } else {
            // Converted one byte at a time after the test above, so the tests see code page 1252
            // characters and not pieces of UTF-8.
            Out += Cp1252ToUtf8(std::string(1, static_cast<char>(C)));
        }
    }
    return Out;
}

// Empty parts are skipped, so "\Software\\X\" and "Software\X" give the same folder, and an empty
// key gives the root's own.
fs::path KeyFolder(TRegistryRoot Root, const std::string& Key) {
    fs::path Folder = RootFolder(Root);
    std::size_t Start = 0;
    while (Start <= Key.size()) {
        std::size_t End = Key.find('\\', Start);
        if (End == std::string::npos) End = Key.size();
        if (End > Start) Folder /= FileName(Key.substr(Start, End - Start));
        Start = End + 1;
    }
    return Folder;
}

bool Writable(TRegistryRoot Root) { return Root == rrCurrentUser || RunningAsAdministrator(); }

// Kind is the extension to write and Other the one to clear. Rights are checked before
// ChangesLost, so a refused write is still reported as refused.
bool WriteValue(TRegistryRoot Root, const std::string& Key, const std::string& Name, const std::string& Kind,
                const std::string& Other, const std::string& Data) {
    if (!Writable(Root)) return false;
    if (ChangesLost()) return true;
    std::error_code Failed;
    fs::path Folder = KeyFolder(Root, Key);
    fs::create_directories(Folder, Failed);
    if (Failed) return false;
    const std::string Base = FileName(Name);
    {
        std::ofstream Out(Folder / (Base + Kind), std::ios::binary | std::ios::trunc);
        // The flush brings out a failed write, such as on a full disk, while the value of the
        // other kind is still there.
        if (!Out || !(Out << Data) || !Out.flush()) return false;
    }
    fs::remove(Folder / (Base + Other), Failed);  // a value holds one kind at a time
    return true;
}

// A value stored as the other kind reads as missing, and Data is then left as it was.
bool ReadValue(TRegistryRoot Root, const std::string& Key, const std::string& Name, const std::string& Kind,
               std::string& Data) {
    std::ifstream In(KeyFolder(Root, Key) / (FileName(Name) + Kind), std::ios::binary);
    if (!In) return false;
    Data.assign(std::istreambuf_iterator<char>(In), {});
    return true;
}

}  // namespace

void SetRegistryRoot(const std::string& HostFolder) { RegistryRoot() = HostFolder; }

void SetRegistryChangesLost(bool Lost) { ChangesLost() = Lost; }

}  // namespace posix

bool TRegistry::WriteString(const std::string& Key, const std::string& Name, const std::string& Value) {
    return posix::WriteValue(FRoot, Key, Name, ".sz", ".dword", Value);
}

// Stored as decimal text, so 255 is the three characters "255"; ReadInteger parses it back.
bool TRegistry::WriteInteger(const std::string& Key, const std::string& Name, uint32_t Value) {
    return posix::WriteValue(FRoot, Key, Name, ".dword", ".sz", std::to_string(Value));
}

bool TRegistry::ReadString(const std::string& Key, const std::string& Name, std::string& Value) const {
    return posix::ReadValue(FRoot, Key, Name, ".sz", Value);
}

bool TRegistry::ReadInteger(const std::string& Key, const std::string& Name, uint32_t& Value) const {
    std::string Text;
    if (!posix::ReadValue(FRoot, Key, Name, ".dword", Text)) return false;
    char* End = nullptr;
    unsigned long Number = std::strtoul(Text.c_str(), &End, 10);
    // Empty text, anything after the digits ("12x") or a number above 32 bits makes the read fail
    // with Value untouched.
    if (Text.empty() || *End != '\0' || Number > 0xFFFFFFFFul) return false;
    Value = static_cast<uint32_t>(Number);
    return true;
}

bool TRegistry::KeyExists(const std::string& Key) const {
    std::error_code Failed;
    return fs::is_directory(posix::KeyFolder(FRoot, Key), Failed);
}

// A key that is not there counts as deleted, even without the right to write. A key with a subkey
// is refused before any of its values is removed.
bool TRegistry::DeleteKey(const std::string& Key) {
    std::error_code Failed;
    const fs::path Folder = posix::KeyFolder(FRoot, Key);
    if (!fs::is_directory(Folder, Failed)) return true;
    if (!posix::Writable(FRoot)) return false;
    if (posix::ChangesLost()) return true;
    // Values are files; a subkey is a folder, and a key that has one stays.
    for (const auto& Entry : fs::directory_iterator(Folder, Failed))
        if (Entry.is_directory(Failed)) return false;
    // Only the key's values are left in the folder by now, and they go with it.
    fs::remove_all(Folder, Failed);
    return !Failed && !fs::exists(Folder, Failed);
}

bool TRegistry::DeleteValue(const std::string& Key, const std::string& Name) {
    std::error_code Failed;
    const fs::path Folder = posix::KeyFolder(FRoot, Key);
    if (!fs::is_directory(Folder, Failed)) return true;
    if (!posix::Writable(FRoot)) return false;
    if (posix::ChangesLost()) return true;
    for (const char* Kind : {".sz", ".dword"}) fs::remove(Folder / (posix::FileName(Name) + Kind), Failed);
    // Success is judged by what is left, not by the removals above: one of the two files is
    // normally absent, and Failed keeps only the last outcome.
    return !fs::exists(Folder / (posix::FileName(Name) + ".sz"), Failed) &&
           !fs::exists(Folder / (posix::FileName(Name) + ".dword"), Failed);
}

bool TRegistry::Flush(const std::string& Key) {
    // The key's folder and the one above it hold its values' and its own names.
    bool Flushed = true;
    // Climbs to the nearest folder that opens, syncs it and stops. For a key just deleted that is
    // a folder above it, where the removed name stood. If none opens, the result stays true.
    for (fs::path Folder = posix::KeyFolder(FRoot, Key); !Folder.empty(); Folder = Folder.parent_path()) {
        int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd >= 0) {
            Flushed = posix::SyncToDisk(Fd) == 0 && Flushed;
            close(Fd);
            break;
        }
    }
    return Flushed;
}
