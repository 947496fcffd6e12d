/*
 * Builds the uninstall entry that Windows lists for the installed server, and writes, checks,
 * saves and removes it in the registry. EntryFor and EntryOf only fill a TUninstallEntry in
 * memory; WriteEntry stores it and EntryWritten and EntrySays compare it, all three through the
 * same name and value tables. EntryRoot picks the registry part from the rights of the running
 * process, while removal and the folder lookup go through both parts. KeepEntry has to run before
 * the entry is rewritten, since it copies what the registry holds at that moment.
 */
#include "installer/registration.h"

#include <utility>
#include <vector>

#include "archive/set_header.h"
#include "installer/texts.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/account.h"
#include "platform/paths.h"

namespace {

namespace T = InstallerText;

}  // namespace

TUninstallEntry EntryOf(const std::string& Folder, const std::string& Version, uint32_t Size) {
    // Folder may come with or without its trailing backslash: "C:\Srv" and "C:\Srv\" both give
    // "C:\Srv\" here and "C:\Srv" as InstallLocation.
    const std::string Dir = IncludeTrailingBackslash(Folder);
    TUninstallEntry Entry;
    Entry.DisplayVersion = Version;
    Entry.EstimatedSize = Size;
    Entry.DisplayName = T::DisplayName;
    Entry.Publisher = T::Maker;
    Entry.InstallLocation = ExcludeTrailingBackslash(Dir);
    Entry.DisplayIcon = Dir + T::ServerProgram;
    // The quotes keep a folder with spaces in one piece. The switches are joined on as they stand,
    // so any space before them must be part of the texts.
    const std::string Command = "\"" + Dir + T::UninstallCopy + "\"" + T::UninstallSwitch;
    Entry.UninstallString = Command;
    Entry.QuietUninstallString = Command + T::QuietSwitch;
    return Entry;
}

TUninstallEntry EntryFor(const std::string& Folder, const std::string& FirstVolume, const std::string& Version) {
    // Stays 0 when the header cannot be read or holds no size; the entry is still made.
    uint32_t Size = 0;
    TSetHeader Header;
    if (ReadSetHeader(FirstVolume, Header) && Header.TotalSize > 0)
        Size = (static_cast<uint32_t>(Header.TotalSize) + 1023) / 1024;
    return EntryOf(Folder, Version, Size);
}

bool MachineWideRun() { return RunningAsAdministrator() || RunningAsLocalSystem(); }

TRegistryRoot EntryRoot() { return MachineWideRun() ? rrLocalMachine : rrCurrentUser; }

namespace {

// The entry's strings as Entry has them; an empty version is no value at all.
std::vector<std::pair<const char*, std::string>> Strings(const TUninstallEntry& Entry) {
    // KeepEntry copies by the names in kEntryStrings, so a value added here must be added there
    // too, or the kept copy lacks it.
    return {{"InstallLocation", Entry.InstallLocation}, {"DisplayVersion", Entry.DisplayVersion},
            {"DisplayName", Entry.DisplayName},         {"Publisher", Entry.Publisher},
            {"DisplayIcon", Entry.DisplayIcon},         {"UninstallString", Entry.UninstallString},
            {"QuietUninstallString", Entry.QuietUninstallString}};
}
// Nothing to change or repair: the installer only installs and removes.
std::vector<std::pair<const char*, uint32_t>> Numbers(const TUninstallEntry& Entry) {
    return {{"EstimatedSize", Entry.EstimatedSize}, {"NoModify", 1}, {"NoRepair", 1}};
}

}  // namespace

bool WriteEntry(TRegistry& Registry, const TUninstallEntry& Entry) {
    const char* Key = T::EntryKey;
    // Each call below stands before "&& Written", so one failed value does not stop the rest from
    // being tried, yet the result stays false.
    bool Written = true;
    // The folder first: an entry cut short already names the installation it is.
    for (const auto& [Name, Value] : Strings(Entry)) {
        // Media that name no version give the entry none: an earlier version's goes.
        if (Value.empty() && std::string(Name) == "DisplayVersion")
            Written = Registry.DeleteValue(Key, Name) && Written;
        else
            Written = Registry.WriteString(Key, Name, Value) && Written;
    }
    for (const auto& [Name, Value] : Numbers(Entry)) Written = Registry.WriteInteger(Key, Name, Value) && Written;
    // On the disk before the run says it is done.
    return Registry.Flush(Key) && Written;
}

bool EntryWritten(const TRegistry& Registry, const TUninstallEntry& Entry) {
    for (const auto& [Name, Value] : Strings(Entry)) {
        std::string Read;
        const bool There = Registry.ReadString(T::EntryKey, Name, Read);
        // An empty string must be absent from the registry, matching how WriteEntry deletes an
        // empty version; any other must be there and equal, case included.
        if (Value.empty() ? There : !There || Read != Value) return false;
    }
    for (const auto& [Name, Value] : Numbers(Entry)) {
        uint32_t Read = 0;
        if (!Registry.ReadInteger(T::EntryKey, Name, Read) || Read != Value) return false;
    }
    return true;
}

// Leaves the numbers out because ReadInstalled compares against an entry built with size 0, which
// would never match a real EstimatedSize.
bool EntrySays(const TRegistry& Registry, const TUninstallEntry& Entry) {
    for (const auto& [Name, Value] : Strings(Entry)) {
        std::string Read;
        const bool There = Registry.ReadString(T::EntryKey, Name, Read);
        if (Value.empty() ? There : !There || Read != Value) return false;
    }
    return true;
}

bool WriteUninstallEntry(const TUninstallEntry& Entry) {
    TRegistry Registry(EntryRoot());
    return WriteEntry(Registry, Entry);
}

std::string EntryCopy(const std::string& Tag) { return std::string(T::EntryCopyKey) + "\\" + Tag; }

void KeepEntry(TRegistryRoot Root, const std::string& Tag) {
    TRegistry Registry(Root);
    const std::string Copy = EntryCopy(Tag);
    // A copy left under the same tag goes first, so none of its values or its mark mix with the
    // new ones. If that fails, Kept stops every later write.
    bool Kept = Registry.DeleteKey(Copy);
    for (const char* Name : kEntryStrings) {
        std::string Value;
        // A value the entry lacks is skipped and is no failure, so the copy shows the same gaps.
        if (Registry.ReadString(T::EntryKey, Name, Value)) Kept = Kept && Registry.WriteString(Copy, Name, Value);
    }
    for (const char* Name : kEntryNumbers) {
        uint32_t Value = 0;
        if (Registry.ReadInteger(T::EntryKey, Name, Value)) Kept = Kept && Registry.WriteInteger(Copy, Name, Value);
    }
    // Whole, and on the disk, before the mark that says so.
    Kept = Kept && Registry.Flush(Copy) && Registry.WriteInteger(Copy, kEntryKept, 1) && Registry.Flush(Copy);
    // A partial copy is removed before raising, so the caller finds either a marked copy or an
    // exception.
    if (!Kept) {
        Registry.DeleteKey(Copy);
        throw Exception(FormatMessage1(T::EntryNotKept, T::EntryKey));
    }
}

bool DropEntryCopy(TRegistry& Registry, const std::string& Tag) {
    const std::string Copy = EntryCopy(Tag);
    if (!Registry.DeleteKey(Copy)) return false;
    // The keys above it go too, when nothing else is in them: another run's copy keeps them.
    for (std::string Key = T::EntryCopyKey; Key.find('\\') != std::string::npos && Key != "Software";
         Key = ExcludeTrailingBackslash(ExtractFilePath(Key)))
        if (!Registry.DeleteKey(Key)) break;
    Registry.Flush("Software");
    return !Registry.KeyExists(Copy);
}

bool RemoveUninstallEntry() {
    bool Removed = TRegistry(rrCurrentUser).DeleteKey(T::EntryKey);
    TRegistry Machine(rrLocalMachine);
    // The machine's key is touched only if it exists, so a user without such an entry needs no
    // rights there. The delete comes before "&& Removed" so that it runs even when the user's part
    // failed.
    if (Machine.KeyExists(T::EntryKey)) Removed = Machine.DeleteKey(T::EntryKey) && Removed;
    return Removed;
}

std::string RegisteredLocation() {
    std::string Folder;
    // An entry with an empty folder counts as none, and the search goes on to the user's part.
    for (TRegistryRoot Root : {rrLocalMachine, rrCurrentUser})
        if (TRegistry(Root).ReadString(T::EntryKey, "InstallLocation", Folder) && !Folder.empty()) return Folder;
    return std::string();
}
