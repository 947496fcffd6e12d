// Files, folders and streams on Windows' own "A" functions, whose names are
// in the ANSI code page the system's texts are written in.
#include <windows.h>

#include <algorithm>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/win32/files_win32.h"

namespace {

HANDLE Handle(std::intptr_t Value) { return reinterpret_cast<HANDLE>(Value); }

DWORD Attributes(const std::string& Name) { return GetFileAttributesA(Name.c_str()); }

// A single ReadFile or WriteFile moves at most this much; larger counts go in pieces.
constexpr std::size_t kChunk = 1u << 30;

}  // namespace

// The last error in plain words, or "" for one without a text.
std::string win32::CauseText(DWORD Error) {
    switch (Error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return PlatformText::CauseDiskFull;
        case ERROR_ACCESS_DENIED: return PlatformText::CauseDenied;
        case ERROR_WRITE_PROTECT: return PlatformText::CauseReadOnly;
        case ERROR_FILENAME_EXCED_RANGE: return PlatformText::CauseNameTooLong;
        case ERROR_DIRECTORY: return PlatformText::CauseNotAFolder;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return PlatformText::CauseNotFound;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return PlatformText::CauseInUse;
        case ERROR_CRC:
        case ERROR_NOT_READY: return PlatformText::CauseDevice;
        default: return std::string();
    }
}


bool FileExists(const std::string& Name) {
    DWORD Attr = Attributes(Name);
    return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& Name) {
    DWORD Attr = Attributes(Name);
    return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The attributes of a link are its own: the link need not lead anywhere.
bool EntryExists(const std::string& Name) { return Attributes(Name) != INVALID_FILE_ATTRIBUTES; }

bool IsLink(const std::string& Name) {
    DWORD Attr = Attributes(Name);
    return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction or a link to a folder goes as a folder does, which removes the
// link and leaves the folder it leads to alone.
bool RemoveLink(const std::string& Name) {
    DWORD Attr = Attributes(Name);
    if (Attr == INVALID_FILE_ATTRIBUTES || (Attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    return (Attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(Name.c_str()) != 0 : DeleteFileA(Name.c_str()) != 0;
}

bool CreateDir(const std::string& Name) { return CreateDirectoryA(Name.c_str(), nullptr) != 0; }

bool ForceDirectories(const std::string& Name) {
    std::string Ignored;
    return ForceDirectories(Name, Ignored);
}

bool ForceDirectories(const std::string& Name, std::string& Cause) {
    if (Name.empty()) throw Exception(PlatformText::CannotCreateDir);
    std::string Dir = ExcludeTrailingBackslash(Name);
    // A drive ("C:"), a root, or a folder already there ends the climb.
    if (Dir.size() < 3 || DirectoryExists(Dir) || ExtractFilePath(Dir) == Dir) {
        if (DirectoryExists(Dir)) return true;
        Cause = PlatformText::CauseNotFound;
        return false;
    }
    bool ParentMade = ForceDirectories(ExtractFilePath(Dir), Cause);
    DWORD Error = CreateDirectoryA(Dir.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
    if (DirectoryExists(Dir)) return true;
    // The first folder that failed says why; something other than a folder
    // in the way is the usual reason.
    if (ParentMade) Cause = Error == ERROR_ALREADY_EXISTS ? std::string(PlatformText::CauseNotAFolder) : win32::CauseText(Error);
    return false;
}

bool RemoveFile(const std::string& Name) { return DeleteFileA(Name.c_str()) != 0; }

bool RenameFile(const std::string& OldName, const std::string& NewName) {
    return MoveFileExA(OldName.c_str(), NewName.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool MoveIntoPlace(const std::string& From, const std::string& To, bool Replace) {
    // A rename within one volume: To is never seen half written.
    return MoveFileExA(From.c_str(), To.c_str(), Replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

int FileGetAttr(const std::string& Name) {
    DWORD Attr = Attributes(Name);
    return Attr == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int>(Attr);
}

int32_t FileAge(const std::string& Name) {
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &Data)) return -1;
    if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    FILETIME Local;
    WORD Date, Time;
    if (!FileTimeToLocalFileTime(&Data.ftLastWriteTime, &Local) || !FileTimeToDosDateTime(&Local, &Date, &Time))
        return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(Date) << 16) | Time);
}

win32::TOpenFlags win32::OpenFlags(TFileMode Mode) {
    TOpenFlags Flags;
    switch (Mode) {
        case fmOpenReadShared:
            Flags.Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        case fmOpenReadExclusive:
            break;
        case fmOpenReadHeld:
            // Readers welcome; nobody may change it while it is held.
            Flags.Share = FILE_SHARE_READ;
            break;
        case fmOpenWrite:
            Flags.Access = GENERIC_WRITE;
            break;
        case fmOpenReadWrite:
            Flags.Access = GENERIC_READ | GENERIC_WRITE;
            break;
        case fmCreate:
            Flags.Access = GENERIC_READ | GENERIC_WRITE;
            Flags.Disposition = CREATE_ALWAYS;
            break;
        case fmCreateNew:
            Flags.Access = GENERIC_READ | GENERIC_WRITE;
            Flags.Disposition = CREATE_NEW;
            break;
        case fmCreateNewHeld:
            // Readers welcome; no writer, and no delete or rename, while it is open.
            Flags.Access = GENERIC_READ | GENERIC_WRITE;
            Flags.Share = FILE_SHARE_READ;
            Flags.Disposition = CREATE_NEW;
            break;
    }
    return Flags;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName), FHandle(-1) {
    const win32::TOpenFlags Flags = win32::OpenFlags(Mode);
    HANDLE H = CreateFileA(FileName.c_str(), Flags.Access, Flags.Share, nullptr, Flags.Disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (H == INVALID_HANDLE_VALUE)
        throw Exception(FormatMessage1(
            Mode == fmCreate || Mode == fmCreateNew || Mode == fmCreateNewHeld ? PlatformText::CannotCreateFile : PlatformText::CannotOpenFile,
            FileName), win32::CauseText(GetLastError()));
    FHandle = reinterpret_cast<std::intptr_t>(H);
    StartReadAhead(Mode);
}

TFileStream::TFileStream(std::string FileName, std::intptr_t Handle, TFileMode Mode)
    : FFileName(std::move(FileName)), FHandle(Handle) {
    StartReadAhead(Mode);
}

bool TFileStream::FlushToDisk() { return FlushFileBuffers(Handle(FHandle)) != 0; }

bool TFileStream::Truncate(int64_t Size) {
    FNext = FEnd = 0;
    LARGE_INTEGER At;
    At.QuadPart = Size;
    if (!SetFilePointerEx(Handle(FHandle), At, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(FHandle))) return false;
    FHostPosition = Size;
    return true;
}

TFileStream::~TFileStream() {
    if (Handle(FHandle) != INVALID_HANDLE_VALUE) CloseHandle(Handle(FHandle));
}

std::size_t TFileStream::HostRead(void* Buffer, std::size_t Count) {
    std::size_t Done = 0;
    while (Done < Count) {
        DWORD Want = static_cast<DWORD>(std::min(Count - Done, kChunk));
        DWORD Got = 0;
        if (!ReadFile(Handle(FHandle), static_cast<char*>(Buffer) + Done, Want, &Got, nullptr) || Got == 0) break;
        Done += Got;
    }
    return Done;
}

void TFileStream::WriteBuffer(const void* Buffer, std::size_t Count) {
    std::size_t Done = 0;
    while (Done < Count) {
        DWORD Want = static_cast<DWORD>(std::min(Count - Done, kChunk));
        DWORD Put = 0;
        if (!WriteFile(Handle(FHandle), static_cast<const char*>(Buffer) + Done, Want, &Put, nullptr))
            throw Exception(PlatformText::StreamWriteError, win32::CauseText(GetLastError()));
        // A write that moves nothing has found the disk full.
        if (Put == 0) throw Exception(PlatformText::StreamWriteError, PlatformText::CauseDiskFull);
        Done += Put;
    }
}

int64_t TFileStream::HostSeek(int64_t Offset, TSeekOrigin Origin) {
    LARGE_INTEGER Distance, Result;
    Distance.QuadPart = Offset;
    DWORD Method = Origin == soBeginning ? FILE_BEGIN : Origin == soCurrent ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(Handle(FHandle), Distance, &Result, Method)) return -1;
    return Result.QuadPart;
}

int64_t TFileStream::Size() {
    LARGE_INTEGER Result;
    if (!GetFileSizeEx(Handle(FHandle), &Result)) return -1;
    return Result.QuadPart;
}

void TFileStream::SetFileDate(int32_t DosStamp) {
    uint32_t Stamp = static_cast<uint32_t>(DosStamp);
    FILETIME Local, Utc;
    // A stamp that is no date leaves the file's time as it was, as Windows does.
    if (DosDateTimeToFileTime(static_cast<WORD>(Stamp >> 16), static_cast<WORD>(Stamp & 0xFFFF), &Local) &&
        LocalFileTimeToFileTime(&Local, &Utc))
        SetFileTime(Handle(FHandle), nullptr, nullptr, &Utc);
}
