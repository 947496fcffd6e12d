// The native calls come from the copy of ntdll.dll that every process has
// mapped from its start: taken by name from it, never loaded, so the program
// imports nothing that a folder beside it could stand in for.
#include "platform/win32/nt_files_win32.h"

#include <cstring>

#include "platform/cp1252.h"

namespace win32 {
namespace {

// Opens, lists, renames and deletes entries relative to an open folder handle by calling the
// native file functions through pointers. Nt() finds the pointers once, and each function that
// returns a status tests the one it needs first, so a missing export gives kNotImplemented instead
// of a call through null. Names arrive in code page 1252 and are widened by Wide; listed names
// come back through Narrow. OpenAt is the base of the rest: both listing functions get a handle of
// their own from it through OpenToList.
typedef NTSTATUS(NTAPI* TQueryDirectoryFile)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
typedef NTSTATUS(NTAPI* TCreateFile)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                     ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* TInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef NTSTATUS(NTAPI* TVolumeInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);
typedef ULONG(NTAPI* TStatusToError)(NTSTATUS);

// A null pointer means that ntdll does not export the call, so test a field before calling through
// it.
struct TNtCalls {
    TCreateFile CreateFile = nullptr;
    TInformationFile QueryInformationFile = nullptr;
    TInformationFile SetInformationFile = nullptr;
    TQueryDirectoryFile QueryDirectoryFile = nullptr;
    TVolumeInformationFile QueryVolumeInformationFile = nullptr;
    TStatusToError StatusToError = nullptr;
};

// T is deduced from the field that receives the pointer. Nothing checks that this signature fits
// Name, so each pair in Nt() has to be right by hand.
template <typename T>
void Take(HMODULE Module, const char* Name, T& Call) {
    Call = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

// The static is filled on the first call and only read afterwards. GetModuleHandleW adds no
// reference to the module, so there is nothing to free.
const TNtCalls& Nt() {
    static const TNtCalls Calls = [] {
        TNtCalls Found;
        HMODULE Module = GetModuleHandleW(L"ntdll.dll");
        Take(Module, "NtCreateFile", Found.CreateFile);
        Take(Module, "NtQueryInformationFile", Found.QueryInformationFile);
        Take(Module, "NtSetInformationFile", Found.SetInformationFile);
        Take(Module, "NtQueryDirectoryFile", Found.QueryDirectoryFile);
        Take(Module, "NtQueryVolumeInformationFile", Found.QueryVolumeInformationFile);
        Take(Module, "RtlNtStatusToDosError", Found.StatusToError);
        return Found;
    }();
    return Calls;
}

// Given when the pointer for a native call is null; callers handle it like a status from the
// system.
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kNameTooLong = static_cast<NTSTATUS>(0xC0000106L);

// Copies unit by unit, which works because wchar_t is 16 bits wide on Windows, like char16_t.
std::wstring Wide(const std::string& Name) {
    const std::u16string Text = Cp1252ToUtf16(Name);
    return std::wstring(Text.begin(), Text.end());
}

// A counted string over Text, which must outlive it.
bool Counted(const std::wstring& Text, UNICODE_STRING& Result) {
    const std::size_t Bytes = Text.size() * sizeof(wchar_t);
    // Length is a 16-bit count of bytes, not characters. 32767 characters make 65534 bytes and
    // pass; 32768 would make 65536, which the cast below would wrap to 0, and an empty name means
    // the folder itself.
    if (Bytes > 0xFFFE) return false;
    Result.Length = Result.MaximumLength = static_cast<USHORT>(Bytes);
    Result.Buffer = const_cast<PWSTR>(Text.c_str());
    return true;
}

// Bytes is the length as the listing gives it, so 10 bytes are 5 units; no terminator is looked
// for.
std::string Narrow(const WCHAR* Text, ULONG Bytes) {
    const std::u16string Units(reinterpret_cast<const char16_t*>(Text), Bytes / sizeof(WCHAR));
    std::string Name;
    if (Utf16ToCp1252(Units, Name)) return Name;
    // A name the code page cannot spell is shown as the system's "A" calls
    // show it; no operation accepts it back, which leaves it alone.
    Name.clear();
    // Works per UTF-16 unit, so a character stored as a surrogate pair shows as two question
    // marks.
    for (char16_t Unit : Units) Name += Unit < 0x100 ? static_cast<char>(Unit) : '?';
    return Name;
}

}  // namespace

// DeletePending is not among these: a name whose object is still going away counts as taken.
bool NothingThere(NTSTATUS Status) {
    return Status == NtStatus::NameNotFound || Status == NtStatus::PathNotFound || Status == NtStatus::NoSuchFile;
}

// Without the converter even Success becomes ERROR_GEN_FAILURE, so test the status before asking
// for its code.
DWORD ErrorOf(NTSTATUS Status) {
    return Nt().StatusToError ? Nt().StatusToError(Status) : ERROR_GEN_FAILURE;
}

NTSTATUS OpenAt(HANDLE Dir, const std::string& Name, const TOpenAt& How, THandle& Result) {
    // Closes what Result held, so an early return leaves it empty. Dir must therefore not be the
    // handle that Result owns.
    Result.Reset();
    if (!Nt().CreateFile) return kNotImplemented;
    // Kept in a local because Counted_ only points into it and the call below reads it.
    const std::wstring Text = Wide(Name);
    UNICODE_STRING Counted_;
    if (!Counted(Text, Counted_)) return kNameTooLong;
    OBJECT_ATTRIBUTES Attributes;
    InitializeObjectAttributes(&Attributes, &Counted_, OBJ_CASE_INSENSITIVE, Dir, How.Security);
    IO_STATUS_BLOCK Io = {};
    // SYNCHRONIZE is added because the system refuses FILE_SYNCHRONOUS_IO_NONALERT without it.
    // How.Security matters only when the call creates something.
    return Nt().CreateFile(Result.Put(), How.Access | SYNCHRONIZE, &Attributes, &Io, nullptr, FILE_ATTRIBUTE_NORMAL,
                           How.Share, How.Disposition,
                           How.Options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// Needs a handle with FILE_READ_ATTRIBUTES, the default access of TOpenAt. The first query that
// fails stops the others.
NTSTATUS FactsOf(HANDLE Object, TFacts& Facts) {
    if (!Nt().QueryInformationFile) return kNotImplemented;
    IO_STATUS_BLOCK Io = {};
    FILE_BASIC_INFORMATION Basic = {};
    FILE_STANDARD_INFORMATION Standard = {};
    FILE_INTERNAL_INFORMATION Internal = {};
    NTSTATUS Status = Nt().QueryInformationFile(Object, &Io, &Basic, sizeof Basic, FileBasicInformation);
    if (Status == NtStatus::Success)
        Status = Nt().QueryInformationFile(Object, &Io, &Standard, sizeof Standard, FileStandardInformation);
    if (Status == NtStatus::Success)
        Status = Nt().QueryInformationFile(Object, &Io, &Internal, sizeof Internal, FileInternalInformation);
    if (Status != NtStatus::Success) return Status;
    // Filled only after all three queries succeed, so a failure leaves the caller's Facts as they
    // were.
    Facts.Attributes = Basic.FileAttributes;
    Facts.Links = Standard.NumberOfLinks;
    Facts.Id = Internal.IndexNumber.QuadPart;
    Facts.LastWrite = Basic.LastWriteTime;
    return Status;
}

namespace {

// A handle of its own for one listing: a folder's handle keeps where its
// listing got to (and the pattern it was first asked for), so the held one is
// never listed itself.
NTSTATUS OpenToList(HANDLE Dir, THandle& Listing) {
    TOpenAt How;
    How.Access = FILE_LIST_DIRECTORY;
    // Makes the open fail when Dir is not a folder.
    How.Options = FILE_DIRECTORY_FILE;
    return OpenAt(Dir, std::string(), How, Listing);
}

}  // namespace

// A name that is absent is an answer, not an error: Success with Found false. Found is false after
// a failure too, so check the status first.
NTSTATUS ListedAs(HANDLE Dir, const std::string& Name, TListed& Entry) {
    Entry = TListed();
    if (!Nt().QueryDirectoryFile) return kNotImplemented;
    // A pattern that is a name matches that name alone (and its short name,
    // which the open of the name takes too); characters that would make it a
    // pattern are in no name.
    if (Name.empty() || Name.find_first_of("*?<>\"") != std::string::npos) return NtStatus::ObjectNameInvalid;
    THandle Listing;
    NTSTATUS Status = OpenToList(Dir, Listing);
    if (Status != NtStatus::Success) return Status;
    const std::wstring Text = Wide(Name);
    UNICODE_STRING Pattern;
    if (!Counted(Text, Pattern)) return kNameTooLong;
    // Aligned for the 64-bit fields of the entry, with ample room for its fixed part and one file
    // name.
    alignas(8) unsigned char Buffer[4096];
    IO_STATUS_BLOCK Io = {};
    // The first TRUE asks for a single entry, the last one starts the scan from the beginning.
    Status = Nt().QueryDirectoryFile(Listing.Get(), nullptr, nullptr, nullptr, &Io, Buffer, sizeof Buffer,
                                     FileIdBothDirectoryInformation, TRUE, &Pattern, TRUE);
    if (Status == NtStatus::NoMoreFiles || NothingThere(Status)) return NtStatus::Success;
    if (Status != NtStatus::Success) return Status;
    const auto* Found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(Buffer);
    Entry.Found = true;
    Entry.Attributes = Found->FileAttributes;
    Entry.Id = Found->FileId.QuadPart;
    return Status;
}

// An error part way through leaves the names read so far in Names, so use them only on Success.
NTSTATUS ListNames(HANDLE Dir, std::vector<std::string>& Names) {
    Names.clear();
    if (!Nt().QueryDirectoryFile) return kNotImplemented;
    THandle Listing;
    NTSTATUS Status = OpenToList(Dir, Listing);
    if (Status != NtStatus::Success) return Status;
    std::vector<unsigned char> Buffer(64 * 1024);
    // First is the restart flag: TRUE begins the listing, FALSE continues it. Left TRUE, each
    // round would fetch the same first batch and the loop would not end.
    for (BOOLEAN First = TRUE;; First = FALSE) {
        IO_STATUS_BLOCK Io = {};
        Status = Nt().QueryDirectoryFile(Listing.Get(), nullptr, nullptr, nullptr, &Io, Buffer.data(),
                                         static_cast<ULONG>(Buffer.size()), FileNamesInformation, FALSE, nullptr,
                                         First);
        if (Status == NtStatus::NoMoreFiles) return NtStatus::Success;
        if (Status != NtStatus::Success) return Status;
        for (std::size_t At = 0;;) {
            const auto* Entry = reinterpret_cast<const FILE_NAMES_INFORMATION*>(Buffer.data() + At);
            std::string Name = Narrow(Entry->FileName, Entry->FileNameLength);
            if (Name != "." && Name != "..") Names.push_back(std::move(Name));
            if (Entry->NextEntryOffset == 0) break;
            // The offset counts from the current entry, not from the buffer: offsets 24, 32 and 0
            // put At at 0, 24 and 56, and the 0 ends the batch.
            At += Entry->NextEntryOffset;
        }
    }
}

// With Replace false, a name already in use fails with NameCollision. The new folder must be on
// the object's own volume, since a rename moves no data.
NTSTATUS RenameOnHandle(HANDLE Object, HANDLE Dir, const std::string& Name, bool Replace) {
    if (!Nt().SetInformationFile) return kNotImplemented;
    const std::wstring Text = Wide(Name);
    const std::size_t Bytes = Text.size() * sizeof(wchar_t);
    // The structure already holds the first character of the name, so this is slightly more than
    // needed and the copy below always fits.
    std::vector<unsigned char> Buffer(sizeof(FILE_RENAME_INFORMATION) + Bytes);
    auto* Info = reinterpret_cast<FILE_RENAME_INFORMATION*>(Buffer.data());
    Info->ReplaceIfExists = Replace ? TRUE : FALSE;
    Info->RootDirectory = Dir;
    // Counted in bytes and without a terminator, which is why none is copied.
    Info->FileNameLength = static_cast<ULONG>(Bytes);
    std::memcpy(Info->FileName, Text.data(), Bytes);
    IO_STATUS_BLOCK Io = {};
    return Nt().SetInformationFile(Object, &Io, Info, static_cast<ULONG>(Buffer.size()), FileRenameInformation);
}

// Acts on the open object, whatever its name leads to by now. A folder that still has entries is
// refused with DirectoryNotEmpty.
NTSTATUS DeleteOnHandle(HANDLE Object) {
    if (!Nt().SetInformationFile) return kNotImplemented;
    FILE_DISPOSITION_INFORMATION Info = {TRUE};
    IO_STATUS_BLOCK Io = {};
    return Nt().SetInformationFile(Object, &Io, &Info, sizeof Info, FileDispositionInformation);
}

NTSTATUS VolumeFlagsOf(HANDLE Object, ULONG& Flags) {
    if (!Nt().QueryVolumeInformationFile) return kNotImplemented;
    // The extra 64 characters are for the file system's name, which follows the fixed fields.
    alignas(8) unsigned char Buffer[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + 64 * sizeof(WCHAR)];
    IO_STATUS_BLOCK Io = {};
    NTSTATUS Status =
        Nt().QueryVolumeInformationFile(Object, &Io, Buffer, sizeof Buffer, FileFsAttributeInformation);
    // The file system's name may not fit; the flags before it are there all the same.
    if (Status != NtStatus::Success && Status != static_cast<NTSTATUS>(0x80000005L)) return Status;
    // Flags is written only here, so after a failure it keeps the caller's value.
    Flags = reinterpret_cast<const FILE_FS_ATTRIBUTE_INFORMATION*>(Buffer)->FileSystemAttributes;
    return NtStatus::Success;
}

}  // namespace win32
