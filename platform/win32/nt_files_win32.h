// Names reached relative to a folder held open, through the system's native
// file calls: a name is one component looked up in the folder the handle
// holds (whatever has become of the path that led there), and opened as
// itself when it is a reparse point. Used by the held folders; nothing here
// takes a path.
#pragma once

#include <windows.h>
// clang-format off
#include <winternl.h>
// clang-format on

#include <string>
#include <vector>

namespace win32 {

// A handle that closes itself.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE Value) : FValue(Value) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FValue; }
    HANDLE* Put() {
        Reset();
        return &FValue;
    }
    HANDLE Release() {
        HANDLE Value = FValue;
        FValue = nullptr;
        return Value;
    }
    void Reset() {
        if (FValue != nullptr && FValue != INVALID_HANDLE_VALUE) CloseHandle(FValue);
        FValue = nullptr;
    }

private:
    HANDLE FValue = nullptr;
};

// Status codes the callers tell apart.
namespace NtStatus {
inline constexpr NTSTATUS Success = 0;
inline constexpr NTSTATUS NoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
inline constexpr NTSTATUS NoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
inline constexpr NTSTATUS NameNotFound = static_cast<NTSTATUS>(0xC0000034L);
inline constexpr NTSTATUS NameCollision = static_cast<NTSTATUS>(0xC0000035L);
inline constexpr NTSTATUS PathNotFound = static_cast<NTSTATUS>(0xC000003AL);
inline constexpr NTSTATUS NotADirectory = static_cast<NTSTATUS>(0xC0000103L);
inline constexpr NTSTATUS FileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
inline constexpr NTSTATUS DirectoryNotEmpty = static_cast<NTSTATUS>(0xC0000101L);
inline constexpr NTSTATUS DeletePending = static_cast<NTSTATUS>(0xC0000056L);
inline constexpr NTSTATUS ObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033L);
}  // namespace NtStatus

// Whether Status says that nothing is at the name.
bool NothingThere(NTSTATUS Status);
// The Win32 error code of Status.
DWORD ErrorOf(NTSTATUS Status);

// How a name is opened. FILE_OPEN_REPARSE_POINT and synchronous I/O are
// always added: a reparse point is opened as itself, and ReadFile/WriteFile
// work on the handle as on one CreateFile gives.
struct TOpenAt {
    ACCESS_MASK Access = FILE_READ_ATTRIBUTES;
    ULONG Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ULONG Disposition = FILE_OPEN;
    ULONG Options = 0;
    PSECURITY_DESCRIPTOR Security = nullptr;  // of what FILE_CREATE makes
};
// Opens Name (one component, code page 1252; "" for the folder Dir itself),
// looked up in Dir without regard to case.
NTSTATUS OpenAt(HANDLE Dir, const std::string& Name, const TOpenAt& How, THandle& Result);

// What an open handle shows of its object.
struct TFacts {
    ULONG Attributes = 0;
    ULONG Links = 0;
    LONGLONG Id = 0;  // the file's number on its volume
    LARGE_INTEGER LastWrite = {};
};
NTSTATUS FactsOf(HANDLE Object, TFacts& Facts);

// What the folder's own listing says of the entry Name: the entry as the
// folder holds it, never what a link there leads to. Some systems (Wine)
// follow a link whatever an open asks, yet list it as a reparse point.
struct TListed {
    bool Found = false;
    ULONG Attributes = 0;
    LONGLONG Id = 0;  // 0 where the volume numbers no files
};
NTSTATUS ListedAs(HANDLE Dir, const std::string& Name, TListed& Entry);
// Every name of the folder Dir but "." and "..".
NTSTATUS ListNames(HANDLE Dir, std::vector<std::string>& Names);

// Gives the object open as Object (with DELETE) the name Name in the folder Dir.
NTSTATUS RenameOnHandle(HANDLE Object, HANDLE Dir, const std::string& Name, bool Replace);
// Marks the object open as Object (with DELETE) to be removed when its last handle closes.
NTSTATUS DeleteOnHandle(HANDLE Object);
// The volume's flags (FILE_PERSISTENT_ACLS and the others) of the object open as Object.
NTSTATUS VolumeFlagsOf(HANDLE Object, ULONG& Flags);

}  // namespace win32
