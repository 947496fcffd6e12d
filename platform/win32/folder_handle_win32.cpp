// A held folder on Windows: a handle to the folder itself (a reparse point
// is opened as itself, never followed, and refused), shared for reading and
// writing but not for deletion, so that nobody can rename, remove or swap the
// folder for a junction while the run holds it. Every name below it is one
// component opened relative to that handle with the native calls
// (RootDirectory, FILE_OPEN_REPARSE_POINT), its kind checked on the handle
// opened, then renamed, removed or secured on that handle: whatever becomes of
// the path above the folder, nothing done here reaches anywhere else.
//
// Some systems (Wine) follow a link whatever the open asks, yet list it as
// a reparse point: the folder's own listing of the name, read through the
// held handle too, is asked as well, and an entry whose link was followed is
// never written, renamed or removed (that would act on where it leads).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/nt_files_win32.h"
#include "platform/win32/security_win32.h"

struct TFolderHandle::TCache {};

namespace {

using win32::NtStatus::Success;

HANDLE Handle(std::intptr_t Value) { return reinterpret_cast<HANDLE>(Value); }

// The name the system takes for the folder itself: a drive keeps its root's "\".
std::string FolderName(const std::string& Path) {
    std::string Folder = ExcludeTrailingBackslash(Path);
    if (!Folder.empty() && Folder.back() == ':') Folder += '\\';
    return Folder;
}

std::string Cause(DWORD Error) {
    std::string Text = win32::CauseText(Error);
    return Text.empty() ? std::string(PlatformText::CauseNotFound) : Text;
}

std::string CauseOf(NTSTATUS Status) { return Cause(win32::ErrorOf(Status)); }

// What a held folder may do: list, pass through, and read its own attributes
// and descriptor. Nobody may delete or rename it meanwhile.
constexpr ACCESS_MASK kHeldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ULONG kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Reparse(ULONG Attributes) { return (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// An entry below a held folder, opened as itself.
struct TEntry {
    win32::THandle Object;
    win32::TFacts Facts;
    bool Link = false;      // a reparse point, whatever it leads to
    bool Followed = false;  // the open went where a link leads: nothing is to be done through it
};

// Opens Name in Dir and tells what the handle holds. Where the handle shows
// no reparse point, the folder's listing must agree that the name is this
// very object and no link.
NTSTATUS OpenEntry(HANDLE Dir, const std::string& Name, const win32::TOpenAt& How, TEntry& Entry) {
    NTSTATUS Status = win32::OpenAt(Dir, Name, How, Entry.Object);
    if (Status != Success) return Status;
    Status = win32::FactsOf(Entry.Object.Get(), Entry.Facts);
    if (Status != Success) {
        Entry.Object.Reset();
        return Status;
    }
    Entry.Link = Reparse(Entry.Facts.Attributes);
    if (Entry.Link) return Status;
    win32::TListed Listed;
    // A folder that may not be listed leaves the handle to tell.
    if (win32::ListedAs(Dir, Name, Listed) != Success) return Status;
    if (!Listed.Found || Reparse(Listed.Attributes) ||
        (Listed.Id != 0 && Entry.Facts.Id != 0 && Listed.Id != Entry.Facts.Id))
        Entry.Link = Entry.Followed = true;
    return Status;
}

// Whether the folder lists Name as a reparse point (for a name that an open
// refused, to say why).
bool ListedAsLink(HANDLE Dir, const std::string& Name) {
    win32::TListed Listed;
    return win32::ListedAs(Dir, Name, Listed) == Success && Listed.Found && Reparse(Listed.Attributes);
}

// Opens the folder Name in Dir to be held; nullptr with Why when it is not
// there, is no folder, or is a link.
HANDLE OpenHeld(HANDLE Dir, const std::string& Name, std::string& Why, NTSTATUS* Failure = nullptr) {
    win32::TOpenAt How;
    How.Access = kHeldAccess;
    How.Share = kHeldShare;
    How.Options = FILE_DIRECTORY_FILE;
    TEntry Entry;
    const NTSTATUS Status = OpenEntry(Dir, Name, How, Entry);
    if (Failure) *Failure = Status;
    if (Status != Success) {
        if (Status == win32::NtStatus::NotADirectory)
            Why = ListedAsLink(Dir, Name) ? PlatformText::CauseLink : PlatformText::CauseNotAFolder;
        else
            Why = CauseOf(Status);
        return nullptr;
    }
    if (Entry.Link) {
        Why = PlatformText::CauseLink;
        return nullptr;
    }
    if ((Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Why = PlatformText::CauseNotAFolder;
        return nullptr;
    }
    return Entry.Object.Release();
}

// A folder the caller named itself, taken where the system's path leads.
HANDLE OpenFollowed(const std::string& Path, std::string& Why) {
    HANDLE Folder = CreateFileA(Path.c_str(), kHeldAccess | SYNCHRONIZE, kHeldShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Folder == INVALID_HANDLE_VALUE) {
        Why = Cause(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION Info;
    if (!GetFileInformationByHandle(Folder, &Info) || (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(Folder);
        Why = PlatformText::CauseNotAFolder;
        return nullptr;
    }
    return Folder;
}

// The root of Path's volume as the system names it ("C:\\", "\\\\server\\share\\")
// and where the names below it start; false for a path that names no root.
bool SplitRoot(const std::string& Path, std::string& Root, std::size_t& Rest) {
    if (Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]))) {
        Root = Path.substr(0, 2) + "\\";
        Rest = 2;
        return true;
    }
    auto Separator = [&](std::size_t At) { return Path[At] == '\\' || Path[At] == '/'; };
    if (Path.size() > 2 && Separator(0) && Separator(1)) {
        const std::size_t Server = Path.find_first_of("\\/", 2);
        if (Server == std::string::npos || Server == 2) return false;
        std::size_t Share = Path.find_first_of("\\/", Server + 1);
        if (Share == Server + 1) return false;
        if (Share == std::string::npos) Share = Path.size();
        Root = Path.substr(0, Share) + "\\";
        Rest = Share;
        return true;
    }
    return false;
}

}  // namespace

TFolderHandle::TFolderHandle(std::string Path, std::intptr_t Value)
    : FPath(IncludeTrailingBackslash(Path)), FHandle(Value), FCache(std::make_unique<TCache>()) {}

TFolderHandle::~TFolderHandle() { CloseHandle(Handle(FHandle)); }

bool TFolderHandle::ValidName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == "..") return false;
    return Name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

std::unique_ptr<TFolderHandle> TFolderHandle::Open(const std::string& Path, std::string& Why, TLinkRule Rule) {
    if (Rule == lrRefuse) {
        std::string Where;
        return OpenChain(Path, Why, Where);
    }
    const std::string Folder = FolderName(Path);
    if (Folder.empty()) {
        Why = PlatformText::CauseNotFound;
        return nullptr;
    }
    HANDLE Opened = OpenFollowed(Folder, Why);
    if (Opened == nullptr) return nullptr;
    return std::unique_ptr<TFolderHandle>(
        new TFolderHandle(ExcludeTrailingBackslash(Path), reinterpret_cast<std::intptr_t>(Opened)));
}

std::unique_ptr<TFolderHandle> TFolderHandle::OpenChain(const std::string& Path, std::string& Why, std::string& Where,
                                                        std::vector<std::string>* Missing) {
    if (Missing) Missing->clear();
    std::string Root;
    std::size_t At = 0;
    if (!SplitRoot(Path, Root, At)) {
        Why = PlatformText::CauseNotFound;
        Where = Path;
        return nullptr;
    }
    // The root alone is taken by its name: the drive is what the system says it is.
    HANDLE RootHandle = CreateFileA(Root.c_str(), kHeldAccess | SYNCHRONIZE, kHeldShare, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (RootHandle == INVALID_HANDLE_VALUE) {
        Why = Cause(GetLastError());
        Where = Root;
        return nullptr;
    }
    std::unique_ptr<TFolderHandle> Current(new TFolderHandle(Root, reinterpret_cast<std::intptr_t>(RootHandle)));
    std::vector<std::string> Names;
    while (At < Path.size()) {
        const std::size_t End = std::min(Path.find_first_of("\\/", At), Path.size());
        if (End > At) Names.push_back(Path.substr(At, End - At));
        At = End + 1;
    }
    for (std::size_t Level = 0; Level < Names.size(); ++Level) {
        const std::string LevelPath = Current->NameOf(Names[Level]);
        if (!ValidName(Names[Level])) {
            Why = PlatformText::CauseBadName;
            Where = LevelPath;
            return nullptr;
        }
        NTSTATUS Status = Success;
        HANDLE Opened = OpenHeld(Handle(Current->FHandle), Names[Level], Why, &Status);
        if (Opened == nullptr) {
            if (Missing && win32::NothingThere(Status)) {
                // Nothing below a missing folder can be there either.
                for (std::size_t Below = Level; Below < Names.size(); ++Below) {
                    if (!ValidName(Names[Below])) {
                        Why = PlatformText::CauseBadName;
                        Where = Current->NameOf(Names[Below]);
                        Missing->clear();
                        return nullptr;
                    }
                    Missing->push_back(Names[Below]);
                }
                return Current;
            }
            if (win32::NothingThere(Status)) Why = PlatformText::CauseNotFound;
            Where = LevelPath;
            return nullptr;
        }
        std::unique_ptr<TFolderHandle> Next(new TFolderHandle(LevelPath, reinterpret_cast<std::intptr_t>(Opened)));
        Next->FAbove = std::move(Current);
        Current = std::move(Next);
    }
    return Current;
}

TEntryKind TFolderHandle::Kind(const std::string& Name) const {
    if (!ValidName(Name)) return ekAbsent;
    TEntry Entry;
    const NTSTATUS Status = OpenEntry(Handle(FHandle), Name, win32::TOpenAt(), Entry);
    if (Status != Success) return win32::NothingThere(Status) ? ekAbsent : ekOther;
    if (Entry.Link) return ekLink;
    if (Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) return ekFolder;
    if (Entry.Facts.Attributes & FILE_ATTRIBUTE_DEVICE) return ekOther;
    return ekFile;
}

unsigned TFolderHandle::LinkCount(const std::string& Name) const {
    if (!ValidName(Name)) return 0;
    TEntry Entry;
    if (OpenEntry(Handle(FHandle), Name, win32::TOpenAt(), Entry) != Success || Entry.Link) return 0;
    if (Entry.Facts.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return 0;
    return Entry.Facts.Links;
}

std::unique_ptr<TFolderHandle> TFolderHandle::Folder(const std::string& Name, std::string& Why) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return nullptr;
    }
    HANDLE Opened = OpenHeld(Handle(FHandle), Name, Why);
    if (Opened == nullptr) return nullptr;
    return std::unique_ptr<TFolderHandle>(new TFolderHandle(NameOf(Name), reinterpret_cast<std::intptr_t>(Opened)));
}

bool TFolderHandle::MakeFolder(const std::string& Name, std::string& Why, const TSecurity* Security) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return false;
    }
    // The descriptor goes with the creation itself: the folder never exists without it.
    std::unique_ptr<TSystemDescriptor> Descriptor;
    if (Security) {
        Descriptor = std::make_unique<TSystemDescriptor>(Security->Text);
        if (!Descriptor->Descriptor()) {
            Why = Descriptor->Cause();
            return false;
        }
    }
    win32::TOpenAt How;
    How.Access = FILE_LIST_DIRECTORY;
    How.Disposition = FILE_CREATE;
    How.Options = FILE_DIRECTORY_FILE;
    How.Security = Descriptor ? Descriptor->Descriptor() : nullptr;
    win32::THandle Made;
    const NTSTATUS Status = win32::OpenAt(Handle(FHandle), Name, How, Made);
    if (Status == Success) return true;
    Why = Status == win32::NtStatus::NameCollision
              ? (Kind(Name) == ekLink ? PlatformText::CauseLink : PlatformText::CauseIsAFolder)
              : CauseOf(Status);
    return false;
}

namespace {

// Opens the entry Name of Dir as itself, with Access, and checks on what was
// opened that it is a real folder or a plain file with no other name
// elsewhere: a descriptor set on a second name would go to a file that is
// not the installation's. False with Why otherwise.
bool OpenOwnEntry(HANDLE Dir, const std::string& Name, ACCESS_MASK Access, TEntry& Entry, std::string& Why) {
    win32::TOpenAt How;
    How.Access = Access | FILE_READ_ATTRIBUTES;
    const NTSTATUS Status = OpenEntry(Dir, Name, How, Entry);
    if (Status != Success) {
        Why = CauseOf(Status);
        return false;
    }
    if (Entry.Link) {
        Why = PlatformText::CauseLink;
        return false;
    }
    if (Entry.Facts.Attributes & FILE_ATTRIBUTE_DEVICE) {
        Why = PlatformText::CauseNotPlain;
        return false;
    }
    if ((Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && Entry.Facts.Links > 1) {
        Why = PlatformText::CauseOtherName;
        return false;
    }
    return true;
}

}  // namespace

bool TFolderHandle::Securable(const std::string& Name, std::string& Why) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return false;
    }
    TEntry Entry;
    return OpenOwnEntry(Handle(FHandle), Name, 0, Entry, Why);
}

bool TFolderHandle::SetSecurity(const std::string& Name, const TSecurity& Security, std::string& Why) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return false;
    }
    TEntry Entry;
    if (!OpenOwnEntry(Handle(FHandle), Name, READ_CONTROL | WRITE_DAC | WRITE_OWNER, Entry, Why)) return false;
    return SetObjectSecurity(Entry.Object.Get(), Security.Text, Why);
}

bool TFolderHandle::SetOwnSecurity(const TSecurity& Security, std::string& Why) const {
    // The held handle may not change the descriptor: the folder is opened
    // once more through itself (an empty name relative to it), never by its path.
    win32::TOpenAt How;
    How.Access = READ_CONTROL | WRITE_DAC | WRITE_OWNER;
    How.Options = FILE_DIRECTORY_FILE;
    win32::THandle Self;
    const NTSTATUS Status = win32::OpenAt(Handle(FHandle), std::string(), How, Self);
    if (Status != Success) {
        Why = CauseOf(Status);
        return false;
    }
    return SetObjectSecurity(Self.Get(), Security.Text, Why);
}

bool TFolderHandle::LinksToFilesShown() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
}

std::string TFolderHandle::FinalPath() const {
    const std::string Typed = FolderName(FPath);
    // Windows Vista on; Windows 2000 and XP keep the name as it was typed.
    using TGetFinal = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    const auto GetFinal = reinterpret_cast<TGetFinal>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (GetFinal == nullptr) return Typed;
    std::wstring Wide(1024, L'\0');
    const DWORD Length = GetFinal(Handle(FHandle), &Wide[0], static_cast<DWORD>(Wide.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0 || Length >= Wide.size()) return Typed;
    Wide.resize(Length);
    if (Wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        Wide = L"\\\\" + Wide.substr(8);
    else if (Wide.rfind(L"\\\\?\\", 0) == 0)
        Wide = Wide.substr(4);
    // In the system's code page of the installer's text, or as typed when a name has no spelling there.
    BOOL Lost = FALSE;
    const int Size = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, Wide.c_str(), static_cast<int>(Wide.size()),
                                         nullptr, 0, nullptr, &Lost);
    if (Size <= 0 || Lost) return Typed;
    std::string Text(static_cast<std::size_t>(Size), '\0');
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, Wide.c_str(), static_cast<int>(Wide.size()), &Text[0], Size,
                        nullptr, &Lost);
    if (Text.size() > 3 && Text.back() == '\\') Text.pop_back();
    return Text;
}

bool TFolderHandle::ReadOwnSecurity(TObjectSecurity& Security, std::string& Why) const {
    if (!ReadHandleSecurity(Handle(FHandle), Security, Why)) return false;
    // A volume that keeps no permissions (FAT) answers with a made-up descriptor.
    ULONG Flags = 0;
    if (win32::VolumeFlagsOf(Handle(FHandle), Flags) == Success) Security.Kept = (Flags & FILE_PERSISTENT_ACLS) != 0;
    return true;
}

std::vector<std::string> TFolderHandle::Entries() const {
    std::vector<std::string> Names;
    win32::ListNames(Handle(FHandle), Names);
    return Names;
}

std::unique_ptr<TFileStream> TFolderHandle::OpenFile(const std::string& Name, TFileMode Mode,
                                                    const TSecurity* Security) const {
    if (Mode == fmCreate) throw std::logic_error("TFolderHandle::OpenFile: files are made new");
    const bool Creates = Mode == fmCreateNew || Mode == fmCreateNewHeld;
    auto Fail = [&](const std::string& Why) -> std::unique_ptr<TFileStream> {
        throw Exception(FormatMessage1(Creates ? PlatformText::CannotCreateFile : PlatformText::CannotOpenFile,
                                       NameOf(Name)),
                        Why);
    };
    if (!ValidName(Name)) return Fail(PlatformText::CauseBadName);
    const win32::TOpenFlags Flags = win32::OpenFlags(Mode);
    // The descriptor goes with the creation itself: the file never exists without it.
    std::unique_ptr<TSystemDescriptor> Descriptor;
    if (Creates && Security) {
        Descriptor = std::make_unique<TSystemDescriptor>(Security->Text);
        if (!Descriptor->Descriptor()) return Fail(Descriptor->Cause());
    }
    win32::TOpenAt How;
    How.Security = Descriptor ? Descriptor->Descriptor() : nullptr;
    How.Access = Flags.Access | FILE_READ_ATTRIBUTES;
    How.Share = Flags.Share;
    How.Disposition = Creates ? FILE_CREATE : FILE_OPEN;
    How.Options = FILE_NON_DIRECTORY_FILE;
    TEntry Entry;
    // A file made new is the folder's own by its making; one opened is checked.
    const NTSTATUS Status = Creates ? win32::OpenAt(Handle(FHandle), Name, How, Entry.Object)
                                    : OpenEntry(Handle(FHandle), Name, How, Entry);
    if (Status != Success) {
        if (Creates && Status == win32::NtStatus::NameCollision && Kind(Name) == ekLink)
            return Fail(PlatformText::CauseLink);
        if (Status == win32::NtStatus::FileIsADirectory)
            return Fail(ListedAsLink(Handle(FHandle), Name) ? PlatformText::CauseLink : PlatformText::CauseIsAFolder);
        return Fail(win32::CauseText(win32::ErrorOf(Status)));
    }
    if (!Creates) {
        const bool Writes = Mode != fmOpenReadShared && Mode != fmOpenReadExclusive && Mode != fmOpenReadHeld;
        if (Entry.Link) return Fail(PlatformText::CauseLink);
        if (Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(PlatformText::CauseIsAFolder);
        if (Writes && Entry.Facts.Links > 1) return Fail(PlatformText::CauseOtherName);
    }
    return std::unique_ptr<TFileStream>(
        new TFileStream(NameOf(Name), reinterpret_cast<std::intptr_t>(Entry.Object.Release()), Mode));
}

int32_t TFolderHandle::FileAge(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    TEntry Entry;
    if (OpenEntry(Handle(FHandle), Name, win32::TOpenAt(), Entry) != Success) return -1;
    if (Entry.Link || (Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    FILETIME Utc, Local;
    Utc.dwLowDateTime = Entry.Facts.LastWrite.LowPart;
    Utc.dwHighDateTime = static_cast<DWORD>(Entry.Facts.LastWrite.HighPart);
    WORD Date, Time;
    if (!FileTimeToLocalFileTime(&Utc, &Local) || !FileTimeToDosDateTime(&Local, &Date, &Time)) return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(Date) << 16) | Time);
}

int TFolderHandle::FileGetAttr(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    TEntry Entry;
    if (OpenEntry(Handle(FHandle), Name, win32::TOpenAt(), Entry) != Success) return -1;
    // A link followed on the way shows what it leads to, marked as the link it is.
    const ULONG Attr = Entry.Facts.Attributes | (Entry.Link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    return static_cast<int>(Attr);
}

namespace {

// Opens Name in Dir to be renamed or removed: the entry itself, a link as a
// link. Nothing when nothing is there (Absent) or when it cannot be done
// on the entry itself.
NTSTATUS OpenToChange(HANDLE Dir, const std::string& Name, TEntry& Entry) {
    win32::TOpenAt How;
    How.Access = DELETE | FILE_READ_ATTRIBUTES;
    return OpenEntry(Dir, Name, How, Entry);
}

// Removes the entry open as Entry; true when nothing is at Name afterwards.
bool RemoveEntry(HANDLE Dir, const std::string& Name, TEntry& Entry) {
    const bool Marked = win32::DeleteOnHandle(Entry.Object.Get()) == Success;
    Entry.Object.Reset();
    // Looked up again through the held folder: the system may remove by the
    // path the entry was opened under (Wine), and once a folder above was
    // swapped for a link that path leads elsewhere, so the entry stays. One
    // that another handle still keeps open goes when that handle closes.
    win32::THandle Again;
    const NTSTATUS Status = win32::OpenAt(Dir, Name, win32::TOpenAt(), Again);
    return win32::NothingThere(Status) || (Marked && Status == win32::NtStatus::DeletePending);
}

}  // namespace

bool TFolderHandle::Rename(const std::string& From, const TFolderHandle& Target, const std::string& To,
                           bool Replace) const {
    if (!ValidName(From) || !ValidName(To)) return false;
    // A rename moves the name itself: a link at From goes as a link, one at
    // To is replaced. Where the system followed a link at From, the rename
    // would move what it leads to: refused.
    TEntry Entry;
    if (OpenToChange(Handle(FHandle), From, Entry) != Success || Entry.Followed) return false;
    if (win32::RenameOnHandle(Entry.Object.Get(), Handle(Target.FHandle), To, Replace) != Success) return false;
    // Wine renames by the paths the two folders were opened under: where a
    // folder above was swapped for a link, those lead elsewhere. There the
    // rename is done only when To in the held Target is now this entry.
    // (Windows renames on the handles; a FAT volume numbers a file by where
    // its name is, so the number would not tell there.)
    if (LinksToFilesShown()) return true;
    Entry.Object.Reset();
    win32::THandle Moved;
    win32::TFacts Facts;
    if (win32::OpenAt(Handle(Target.FHandle), To, win32::TOpenAt(), Moved) != Success ||
        win32::FactsOf(Moved.Get(), Facts) != Success)
        return false;
    return Facts.Id == Entry.Facts.Id;
}

bool TFolderHandle::Remove(const std::string& Name) const {
    if (!ValidName(Name)) return false;
    TEntry Entry;
    const NTSTATUS Status = OpenToChange(Handle(FHandle), Name, Entry);
    if (Status != Success) return win32::NothingThere(Status);
    // A link goes as itself, whatever it leads to; a real folder never.
    if (Entry.Followed) return false;
    if (!Entry.Link && (Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return RemoveEntry(Handle(FHandle), Name, Entry);
}

TFolderIdentity TFolderHandle::Identity() const {
    TFolderIdentity Id;
    win32::TFacts Facts;
    // The number on the volume: a name looked up below the same held folder
    // is on its volume (a mount point there is opened as itself).
    if (win32::FactsOf(Handle(FHandle), Facts) == Success) Id.Number = static_cast<std::uint64_t>(Facts.Id);
    return Id;
}

bool TFolderHandle::RemoveFolder(const std::string& Name, const TFolderIdentity* Same) const {
    if (!ValidName(Name)) return false;
    TEntry Entry;
    const NTSTATUS Status = OpenToChange(Handle(FHandle), Name, Entry);
    if (Status != Success) return win32::NothingThere(Status);
    if (Entry.Followed) return false;
    if (!Entry.Link && (Entry.Facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // Only the folder that was held, never one put at its name since.
    if (Same && (Entry.Link || (Same->Number != 0 && static_cast<std::uint64_t>(Entry.Facts.Id) != Same->Number)))
        return false;
    return RemoveEntry(Handle(FHandle), Name, Entry);
}

// A folder's names reach the disk with the renames that change them.
bool TFolderHandle::Flush() const { return true; }
