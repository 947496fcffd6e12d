#include "installer/registration.h"

#include "archive/set_header.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/paths.h"

namespace {

namespace T = InstallerText;

// "Servidor Quorvex 1.5.2" carries its version as its last word; a title
// without one is all the version the set tells.
std::string VersionFromTitle(const std::string& Title) {
    std::string::size_type Space = Title.find_last_of(' ');
    std::string Last = Space == std::string::npos ? Title : Title.substr(Space + 1);
    if (!Last.empty() && Last[0] >= '0' && Last[0] <= '9') return Last;
    return Title;
}

}  // namespace

TUninstallEntry EntryFor(const std::string& Folder, const std::string& FirstVolume) {
    TUninstallEntry Entry;
    TSetHeader Header;
    if (ReadSetHeader(FirstVolume, Header)) {
        Entry.DisplayVersion = VersionFromTitle(Header.Title);
        if (Header.TotalSize > 0) Entry.EstimatedSize = (static_cast<uint32_t>(Header.TotalSize) + 1023) / 1024;
    }
    Entry.DisplayName = T::DisplayName;
    Entry.Publisher = T::Maker;
    Entry.InstallLocation = ExcludeTrailingBackslash(Folder);
    Entry.DisplayIcon = Folder + T::ServerProgram;
    const std::string Command = "\"" + Folder + T::UninstallCopy + "\"" + T::UninstallSwitch;
    Entry.UninstallString = Command;
    Entry.QuietUninstallString = Command + T::QuietSwitch;
    return Entry;
}

TRegistryRoot EntryRoot() { return RunningAsAdministrator() ? rrLocalMachine : rrCurrentUser; }

bool WriteUninstallEntry(const TUninstallEntry& Entry) {
    TRegistry Registry(EntryRoot());
    const char* Key = T::EntryKey;
    bool Written = true;
    for (const auto& [Name, Value] : {std::pair<const char*, const std::string&>{"DisplayName", Entry.DisplayName},
                                      {"DisplayVersion", Entry.DisplayVersion},
                                      {"Publisher", Entry.Publisher},
                                      {"InstallLocation", Entry.InstallLocation},
                                      {"DisplayIcon", Entry.DisplayIcon},
                                      {"UninstallString", Entry.UninstallString},
                                      {"QuietUninstallString", Entry.QuietUninstallString}})
        Written = Registry.WriteString(Key, Name, Value) && Written;
    Written = Registry.WriteInteger(Key, "EstimatedSize", Entry.EstimatedSize) && Written;
    // Nothing to change or repair: the installer only installs and removes.
    Written = Registry.WriteInteger(Key, "NoModify", 1) && Written;
    Written = Registry.WriteInteger(Key, "NoRepair", 1) && Written;
    return Written;
}

bool RemoveUninstallEntry() {
    bool Removed = TRegistry(rrCurrentUser).DeleteKey(T::EntryKey);
    TRegistry Machine(rrLocalMachine);
    if (Machine.KeyExists(T::EntryKey)) Removed = Machine.DeleteKey(T::EntryKey) && Removed;
    return Removed;
}

std::string RegisteredLocation() {
    std::string Folder;
    for (TRegistryRoot Root : {rrLocalMachine, rrCurrentUser})
        if (TRegistry(Root).ReadString(T::EntryKey, "InstallLocation", Folder) && !Folder.empty()) return Folder;
    return std::string();
}
