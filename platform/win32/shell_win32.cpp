// The shell on Windows: ShellExecute, the shell link object through the
// component-object library, and the folders the shell and the registry name.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/error.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "platform/shortcut_file.h"
#include "platform/win32/shell_folders_win32.h"

namespace {

// The shell is handed each text in a buffer of this many characters (and a
// terminating zero); a longer text is cut there. The installer's texts are far shorter.
constexpr std::size_t kLaunchText = 300;

void CopyCut(char (&Buffer)[kLaunchText + 1], const std::string& Text) {
    std::size_t Len = Text.copy(Buffer, kLaunchText);
    Buffer[Len] = '\0';
}

// The system's text for an error code, trimmed of the line break and full stop
// it ends with, as the class library shows it.
std::string ErrorText(HRESULT Code) {
    char Buffer[1024];
    DWORD Len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(Code), 0, Buffer, sizeof Buffer, nullptr);
    while (Len > 0 && (static_cast<unsigned char>(Buffer[Len - 1]) <= ' ' || Buffer[Len - 1] == '.')) --Len;
    if (Len > 0) return std::string(Buffer, Len);
    char Hex[9];
    std::snprintf(Hex, sizeof Hex, "%08lX", static_cast<unsigned long>(Code));
    return FormatMessage1(PlatformText::OleError, Hex);
}

std::string RegistryString(HKEY Key, const char* Name) {
    DWORD Type = 0, Size = 0;
    if (RegQueryValueExA(Key, Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS ||
        (Type != REG_SZ && Type != REG_EXPAND_SZ))
        return std::string();
    std::vector<char> Data(Size + 1, '\0');
    if (RegQueryValueExA(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size) != ERROR_SUCCESS)
        return std::string();
    return std::string(Data.data());  // up to the terminating zero, which the size may or may not count
}

}  // namespace

void LaunchProgram(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                   int ShowCmd) {
    char File[kLaunchText + 1], Parameters[kLaunchText + 1], Dir[kLaunchText + 1];
    CopyCut(File, FileName);
    CopyCut(Parameters, Params);
    CopyCut(Dir, DefaultDir);
    ShellExecuteA(nullptr, nullptr, File, Parameters, Dir, ShowCmd);
}

std::string UserProgramsFolder() {
    HKEY Explorer = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer", 0, nullptr, 0,
                        KEY_READ, nullptr, &Explorer, nullptr) != ERROR_SUCCESS)
        return std::string();
    std::string Programs;
    HKEY ShellFolders = nullptr;
    if (RegOpenKeyExA(Explorer, "Shell Folders", 0, KEY_QUERY_VALUE, &ShellFolders) == ERROR_SUCCESS) {
        Programs = RegistryString(ShellFolders, "Programs");
        RegCloseKey(ShellFolders);
    }
    RegCloseKey(Explorer);
    return Programs;
}

std::string UserStartupFolder() { return win32::ShellFolder(CSIDL_STARTUP); }

TComInit::TComInit() : FReady(SUCCEEDED(CoInitialize(nullptr))) {}

TComInit::~TComInit() {
    if (FReady) CoUninitialize();
}

struct TShellLink::TImpl {
    IShellLinkA* Link = nullptr;
    IPersistFile* File = nullptr;
    ~TImpl() {
        if (File) File->Release();
        if (Link) Link->Release();
    }
};

TShellLink::TShellLink() : FImpl(std::make_unique<TImpl>()) {
    IUnknown* Object = nullptr;
    HRESULT Result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                      IID_IUnknown, reinterpret_cast<void**>(&Object));
    if (FAILED(Result) || Object == nullptr) throw Exception(ErrorText(Result));
    Object->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&FImpl->Link));
    Object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&FImpl->File));
    Object->Release();
    if (FImpl->Link == nullptr || FImpl->File == nullptr) throw Exception(PlatformText::InterfaceNotSupported);
}

TShellLink::~TShellLink() = default;

void TShellLink::SetPath(const std::string& Target) { FImpl->Link->SetPath(Target.c_str()); }

void TShellLink::SetWorkingDirectory(const std::string& Dir) {
    FImpl->Link->SetWorkingDirectory(Dir.c_str());
}

namespace {

std::string CauseOf(HRESULT Result) {
    switch (HRESULT_CODE(Result)) {
        case ERROR_ACCESS_DENIED: return PlatformText::CauseDenied;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND: return PlatformText::CauseNotFound;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return PlatformText::CauseDiskFull;
        case ERROR_WRITE_PROTECT: return PlatformText::CauseReadOnly;
        case ERROR_SHARING_VIOLATION: return PlatformText::CauseInUse;
        default: {
            char Code[16];
            std::snprintf(Code, sizeof Code, "%08lX", static_cast<unsigned long>(Result));
            return FormatMessage1(PlatformText::OleError, Code);
        }
    }
}

}  // namespace

bool TShellLink::Save(const std::string& LinkFileName, std::string& Cause) {
    // The link object writes itself into memory; the file is written by the
    // installer through its folder held open, never by the shell by path.
    IPersistStream* Persist = nullptr;
    IStream* Stream = nullptr;
    HRESULT Result = FImpl->Link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&Persist));
    if (SUCCEEDED(Result)) Result = CreateStreamOnHGlobal(nullptr, TRUE, &Stream);
    if (SUCCEEDED(Result)) Result = Persist->Save(Stream, TRUE);
    std::string Bytes;
    HGLOBAL Memory = nullptr;
    if (SUCCEEDED(Result)) Result = GetHGlobalFromStream(Stream, &Memory);
    if (SUCCEEDED(Result)) {
        STATSTG Stat = {};
        Result = Stream->Stat(&Stat, STATFLAG_NONAME);
        const void* Data = SUCCEEDED(Result) ? GlobalLock(Memory) : nullptr;
        if (Data) {
            Bytes.assign(static_cast<const char*>(Data), static_cast<std::size_t>(Stat.cbSize.QuadPart));
            GlobalUnlock(Memory);
        } else if (SUCCEEDED(Result)) {
            Result = E_OUTOFMEMORY;
        }
    }
    if (Stream) Stream->Release();
    if (Persist) Persist->Release();
    if (FAILED(Result)) {
        Cause = CauseOf(Result);
        return false;
    }
    return WriteShortcutFile(LinkFileName, Bytes, Cause);
}

std::string ShortcutFileName(const std::string& LinkFileName) { return LinkFileName; }

bool ShortcutBytesLeadTo(const std::string& Bytes, const std::string& Program) {
    IShellLinkA* Link = nullptr;
    IPersistStream* Persist = nullptr;
    IStream* Stream = nullptr;
    bool Leads = false;
    HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, Bytes.empty() ? 1 : Bytes.size());
    if (Memory) {
        if (void* Data = GlobalLock(Memory)) {
            std::copy(Bytes.begin(), Bytes.end(), static_cast<char*>(Data));
            GlobalUnlock(Memory);
        }
        if (FAILED(CreateStreamOnHGlobal(Memory, TRUE, &Stream))) GlobalFree(Memory);
    }
    if (Stream &&
        SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&Link))) &&
        SUCCEEDED(Link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&Persist)))) {
        char Target[MAX_PATH + 1] = {};
        Leads = SUCCEEDED(Persist->Load(Stream)) && SUCCEEDED(Link->GetPath(Target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
                lstrcmpiA(Target, Program.c_str()) == 0;
    }
    if (Persist) Persist->Release();
    if (Link) Link->Release();
    if (Stream) Stream->Release();
    return Leads;
}

int RunElevated(const std::string& FileName, const std::string& Params) {
    SHELLEXECUTEINFOA Info = {};
    Info.cbSize = sizeof Info;
    Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    Info.lpVerb = "runas";
    Info.lpFile = FileName.c_str();
    Info.lpParameters = Params.c_str();
    Info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&Info) || !Info.hProcess) return -1;
    WaitForSingleObject(Info.hProcess, INFINITE);
    DWORD Code = 0;
    const bool Got = GetExitCodeProcess(Info.hProcess, &Code) != 0;
    CloseHandle(Info.hProcess);
    return Got ? static_cast<int>(Code) : -1;
}

// The file of a running program cannot be deleted, but it can be renamed:
// it leaves the folder for the temporary folder (on the same drive), where
// the system's next start removes it when the account may ask for that, and
// the folder is free at once, without administrator rights, and nothing is
// queued under a name a later install may use again. Only across drives is
// the file itself queued for deletion at the next start (administrator rights).
TProgramRemoval RemoveProgramFile(const std::string& FileName) {
    if (DeleteFileA(FileName.c_str())) return prRemoved;
    DWORD Error = GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) return prRemoved;
    char Temp[MAX_PATH + 1];
    DWORD Length = GetTempPathA(sizeof Temp, Temp);
    if (Length > 0 && Length < sizeof Temp) {
        char Name[MAX_PATH + 1];
        if (GetTempFileNameA(Temp, "QXU", 0, Name) != 0) {
            DeleteFileA(Name);  // the name alone is wanted
            if (MoveFileExA(FileName.c_str(), Name, 0)) {
                MoveFileExA(Name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                return prRemoved;
            }
        }
    }
    if (MoveFileExA(FileName.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return prAtRestart;
    return prNotRemoved;
}
