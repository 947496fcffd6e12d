#include "installer/registration.h"

#include "archive/set_header.h"
#include "installer/texts.h"
#include "platform/error.h"
#include "platform/messages.h"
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
    // The folder first: an entry cut short already names the installation it is.
    bool Written = Registry.WriteString(Key, "InstallLocation", Entry.InstallLocation);
    // Media that name no version give the entry none, rather than an empty one.
    if (!Entry.DisplayVersion.empty())
        Written = Registry.WriteString(Key, "DisplayVersion", Entry.DisplayVersion) && Written;
    for (const auto& [Name, Value] : {std::pair<const char*, const std::string&>{"DisplayName", Entry.DisplayName},
                                      {"Publisher", Entry.Publisher},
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

bool KeepEntry(TRegistryRoot Root) {
    TRegistry Registry(Root);
    if (!Registry.DeleteKey(T::EntryCopyKey)) throw Exception(FormatMessage1(T::EntryNotKept, T::EntryKey));
    if (!Registry.KeyExists(T::EntryKey)) return false;
    bool Kept = true;
    for (const char* Name : kEntryStrings) {
        std::string Value;
        if (Registry.ReadString(T::EntryKey, Name, Value)) Kept = Registry.WriteString(T::EntryCopyKey, Name, Value) && Kept;
    }
    for (const char* Name : kEntryNumbers) {
        uint32_t Value = 0;
        if (Registry.ReadInteger(T::EntryKey, Name, Value)) Kept = Registry.WriteInteger(T::EntryCopyKey, Name, Value) && Kept;
    }
    // A copy that is not whole is no copy.
    if (!Kept || !Registry.KeyExists(T::EntryCopyKey)) {
        Registry.DeleteKey(T::EntryCopyKey);
        throw Exception(FormatMessage1(T::EntryNotKept, T::EntryKey));
    }
    return true;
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
