#include "installer/registration.h"

#include "archive/set_header.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/paths.h"

namespace {

namespace T = InstallerText;

}  // namespace

TUninstallEntry EntryFor(const std::string& Folder, const std::string& FirstVolume, const std::string& Version) {
    TUninstallEntry Entry;
    Entry.DisplayVersion = Version;
    TSetHeader Header;
    if (ReadSetHeader(FirstVolume, Header)) {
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
    // Media that name no version give the entry none, rather than an empty one.
    if (!Entry.DisplayVersion.empty())
        Written = Registry.WriteString(Key, "DisplayVersion", Entry.DisplayVersion) && Written;
    for (const auto& [Name, Value] : {std::pair<const char*, const std::string&>{"DisplayName", Entry.DisplayName},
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
