// A held folder on Windows: a handle to the folder itself (a reparse point
// is opened as itself, never followed, and refused), shared for reading and
// writing but not for deletion, so that nobody can rename, remove or swap the
// folder for a junction while the run holds it. Names below it are reached by
// their full path through that held folder; each file is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and its kind checked on the handle, so that
// a link put at a name is never written through.
#include <windows.h>

#include <memory>
#include <stdexcept>

#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/security_win32.h"

struct TFolderHandle::TCache {};

namespace {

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

HANDLE OpenFolder(const std::string& Path, std::string& Why, TLinkRule Rule = lrRefuse) {
    if (Rule == lrFollow) {
        HANDLE Folder = CreateFileA(Path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (Folder == INVALID_HANDLE_VALUE) {
            Why = Cause(GetLastError());
            return Folder;
        }
        BY_HANDLE_FILE_INFORMATION Info;
        if (!GetFileInformationByHandle(Folder, &Info) || (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            CloseHandle(Folder);
            Why = PlatformText::CauseNotAFolder;
            return INVALID_HANDLE_VALUE;
        }
        return Folder;
    }
    // The name's own attributes first: where the system shows a link as a
    // reparse point by name only, it is still refused.
    DWORD Attr = GetFileAttributesA(Path.c_str());
    if (Attr == INVALID_FILE_ATTRIBUTES) {
        Why = Cause(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (Attr & FILE_ATTRIBUTE_REPARSE_POINT) {
        Why = PlatformText::CauseLink;
        return INVALID_HANDLE_VALUE;
    }
    if ((Attr & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Why = PlatformText::CauseNotAFolder;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE Folder = CreateFileA(Path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (Folder == INVALID_HANDLE_VALUE) {
        Why = Cause(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // What was opened, checked on the handle: a folder swapped in after the look is refused.
    BY_HANDLE_FILE_INFORMATION Info;
    if (!GetFileInformationByHandle(Folder, &Info) || (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(Folder);
        Why = PlatformText::CauseLink;
        return INVALID_HANDLE_VALUE;
    }
    return Folder;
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
    const std::string Folder = FolderName(Path);
    if (Folder.empty()) {
        Why = PlatformText::CauseNotFound;
        return nullptr;
    }
    HANDLE Opened = OpenFolder(Folder, Why, Rule);
    if (Opened == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<TFolderHandle>(
        new TFolderHandle(ExcludeTrailingBackslash(Path), reinterpret_cast<std::intptr_t>(Opened)));
}

TEntryKind TFolderHandle::Kind(const std::string& Name) const {
    if (!ValidName(Name)) return ekAbsent;
    DWORD Attr = GetFileAttributesA(NameOf(Name).c_str());
    if (Attr == INVALID_FILE_ATTRIBUTES) {
        DWORD Error = GetLastError();
        return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND ? ekAbsent : ekOther;
    }
    if (Attr & FILE_ATTRIBUTE_REPARSE_POINT) return ekLink;
    if (Attr & FILE_ATTRIBUTE_DIRECTORY) return ekFolder;
    if (Attr & FILE_ATTRIBUTE_DEVICE) return ekOther;
    return ekFile;
}

std::unique_ptr<TFolderHandle> TFolderHandle::Folder(const std::string& Name, std::string& Why) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return nullptr;
    }
    HANDLE Opened = OpenFolder(NameOf(Name), Why);
    if (Opened == INVALID_HANDLE_VALUE) return nullptr;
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
        if (!Descriptor->Attributes()) {
            Why = Descriptor->Cause();
            return false;
        }
    }
    if (CreateDirectoryA(NameOf(Name).c_str(), Descriptor ? Descriptor->Attributes() : nullptr)) return true;
    DWORD Error = GetLastError();
    Why = Error == ERROR_ALREADY_EXISTS ? (Kind(Name) == ekLink ? PlatformText::CauseLink : PlatformText::CauseIsAFolder)
                                        : Cause(Error);
    return false;
}

namespace {

// Opens Name as itself to change its descriptor; a reparse point (a link, a
// junction) is refused, checked on the handle.
HANDLE OpenToSecure(const std::string& Name, std::string& Why) {
    HANDLE Object = CreateFileA(Name.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (Object == INVALID_HANDLE_VALUE) {
        Why = Cause(GetLastError());
        return Object;
    }
    BY_HANDLE_FILE_INFORMATION Info;
    if (!GetFileInformationByHandle(Object, &Info))
        Why = Cause(GetLastError());
    else if (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        Why = PlatformText::CauseLink;
    else if (Info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        Why = PlatformText::CauseNotAFolder;
    else
        return Object;
    CloseHandle(Object);
    return INVALID_HANDLE_VALUE;
}

bool SameObject(HANDLE A, HANDLE B) {
    BY_HANDLE_FILE_INFORMATION First, Second;
    return GetFileInformationByHandle(A, &First) && GetFileInformationByHandle(B, &Second) &&
           First.dwVolumeSerialNumber == Second.dwVolumeSerialNumber &&
           First.nFileIndexHigh == Second.nFileIndexHigh && First.nFileIndexLow == Second.nFileIndexLow;
}

}  // namespace

bool TFolderHandle::SetSecurity(const std::string& Name, const TSecurity& Security, std::string& Why) const {
    if (!ValidName(Name)) {
        Why = PlatformText::CauseBadName;
        return false;
    }
    HANDLE Object = OpenToSecure(NameOf(Name), Why);
    if (Object == INVALID_HANDLE_VALUE) return false;
    const bool Done = SetObjectSecurity(Object, Security.Text, Why);
    CloseHandle(Object);
    return Done;
}

bool TFolderHandle::SetOwnSecurity(const TSecurity& Security, std::string& Why) const {
    // The held handle may not change the descriptor: the folder is opened
    // once more by its name, and must be the very folder held.
    HANDLE Object = OpenToSecure(FolderName(FPath), Why);
    if (Object == INVALID_HANDLE_VALUE) return false;
    bool Done = false;
    if (!SameObject(Object, Handle(FHandle)))
        Why = PlatformText::CauseLink;
    else
        Done = SetObjectSecurity(Object, Security.Text, Why);
    CloseHandle(Object);
    return Done;
}

std::vector<std::string> TFolderHandle::Entries() const { return FolderEntries(FPath); }

std::unique_ptr<TFileStream> TFolderHandle::OpenFile(const std::string& Name, TFileMode Mode) const {
    if (Mode == fmCreate) throw std::logic_error("TFolderHandle::OpenFile: files are made new");
    const bool Creates = Mode == fmCreateNew || Mode == fmCreateNewHeld;
    auto Fail = [&](const std::string& Why) -> std::unique_ptr<TFileStream> {
        throw Exception(FormatMessage1(Creates ? PlatformText::CannotCreateFile : PlatformText::CannotOpenFile,
                                       NameOf(Name)),
                        Why);
    };
    if (!ValidName(Name)) return Fail(PlatformText::CauseBadName);
    const win32::TOpenFlags Flags = win32::OpenFlags(Mode);
    HANDLE File = CreateFileA(NameOf(Name).c_str(), Flags.Access, Flags.Share, nullptr, Flags.Disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        DWORD Error = GetLastError();
        if (Creates && (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS) && Kind(Name) == ekLink)
            return Fail(PlatformText::CauseLink);
        return Fail(win32::CauseText(Error));
    }
    BY_HANDLE_FILE_INFORMATION Info;
    std::string Refused;
    if (!GetFileInformationByHandle(File, &Info))
        Refused = win32::CauseText(GetLastError());
    else if (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        Refused = PlatformText::CauseLink;
    else if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        Refused = PlatformText::CauseIsAFolder;
    else if (!Creates && Mode != fmOpenReadShared && Mode != fmOpenReadExclusive && Mode != fmOpenReadHeld && Info.nNumberOfLinks > 1)
        Refused = PlatformText::CauseOtherName;
    else if (!Creates && Kind(Name) == ekLink)
        // Where the system follows a link by handle, its name still shows it.
        Refused = PlatformText::CauseLink;
    if (!Refused.empty()) {
        CloseHandle(File);
        return Fail(Refused);
    }
    return std::unique_ptr<TFileStream>(new TFileStream(NameOf(Name), reinterpret_cast<std::intptr_t>(File), Mode));
}

int32_t TFolderHandle::FileAge(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExA(NameOf(Name).c_str(), GetFileExInfoStandard, &Data)) return -1;
    if (Data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    FILETIME Local;
    WORD Date, Time;
    if (!FileTimeToLocalFileTime(&Data.ftLastWriteTime, &Local) || !FileTimeToDosDateTime(&Local, &Date, &Time))
        return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(Date) << 16) | Time);
}

int TFolderHandle::FileGetAttr(const std::string& Name) const {
    if (!ValidName(Name)) return -1;
    DWORD Attr = GetFileAttributesA(NameOf(Name).c_str());
    return Attr == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int>(Attr);
}

bool TFolderHandle::Rename(const std::string& From, const TFolderHandle& Target, const std::string& To,
                           bool Replace) const {
    if (!ValidName(From) || !ValidName(To)) return false;
    // A rename moves the name itself: a link at From goes as a link, one at
    // To is replaced. It is on the disk when the call returns.
    const DWORD Flags = MOVEFILE_WRITE_THROUGH | (Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExA(NameOf(From).c_str(), Target.NameOf(To).c_str(), Flags) != 0;
}

namespace {

bool Gone(const std::string& Name) {
    if (GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD Error = GetLastError();
    return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
}

// A link to a folder (a junction) goes as a folder does, which removes the
// link and leaves what it leads to alone; a link to a file as a file.
bool RemoveLinkItself(const std::string& Name, DWORD Attr) {
    if (Attr & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(Name.c_str()) != 0 || Gone(Name);
    return DeleteFileA(Name.c_str()) != 0 || Gone(Name);
}

}  // namespace

bool TFolderHandle::Remove(const std::string& Name) const {
    if (!ValidName(Name)) return false;
    const std::string Full = NameOf(Name);
    DWORD Attr = GetFileAttributesA(Full.c_str());
    if (Attr == INVALID_FILE_ATTRIBUTES) return Gone(Full);
    if (Attr & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLinkItself(Full, Attr);
    if (Attr & FILE_ATTRIBUTE_DIRECTORY) return false;
    return DeleteFileA(Full.c_str()) != 0 || Gone(Full);
}

bool TFolderHandle::RemoveFolder(const std::string& Name) const {
    if (!ValidName(Name)) return false;
    const std::string Full = NameOf(Name);
    DWORD Attr = GetFileAttributesA(Full.c_str());
    if (Attr == INVALID_FILE_ATTRIBUTES) return Gone(Full);
    if (Attr & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLinkItself(Full, Attr);
    if ((Attr & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    return RemoveDirectoryA(Full.c_str()) != 0 || Gone(Full);
}

// A folder's names reach the disk with the renames that change them, which
// the installer asks for with write-through.
bool TFolderHandle::Flush() const { return true; }
