// The processes of a program on Windows. They are found by the file their
// image is (volume and file index, whatever path started them) in a snapshot
// of every process, each held by a handle from then on, with its session,
// its account and a copy of its token for starting it again.
//
// Asking them to close: the Restart Manager (Vista on; what Windows
// Installer uses, and the only way into other sessions) when it is there and
// lists exactly the processes found here; otherwise, as on Windows 2000 and
// XP or where it is a stub (Wine), this service's own way: every top-level
// window of each process gets the end-session query with the
// close-application flag, and only when every process has agreed, the end
// of the session and then a close; one that refuses, does not answer or has
// no window here calls the close off for all. Ending one is TerminateProcess.
//
// Starting one again: as this process, when it ran as the same account in
// the same session with the same rights; otherwise with its own token, in
// its session on the interactive desktop (CreateProcessAsUser, which the
// local system account may do; CreateProcessWithTokenW, which an
// administrator may do, from Vista on). Everything newer than Windows 2000
// is looked up at run time, its DLLs loaded from the system folder by path.
#include <windows.h>
#include <restartmanager.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/messages.h"
#include "platform/program_processes.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/sid_win32.h"

namespace {

template <typename T>
T Function(HMODULE Module, const char* Name) {
    return Module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name))) : nullptr;
}

// A DLL of the system's own folder, by its whole path.
HMODULE SystemDll(const char* Name) {
    char Folder[MAX_PATH];
    const UINT Length = GetSystemDirectoryA(Folder, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) return nullptr;
    return LoadLibraryA((std::string(Folder, Length) + "\\" + Name).c_str());
}

HMODULE Kernel() { return GetModuleHandleA("kernel32.dll"); }
HMODULE Advapi() { return GetModuleHandleA("advapi32.dll"); }

std::wstring Wide(const std::string& Text) {
    const int Count = MultiByteToWideChar(CP_ACP, 0, Text.c_str(), -1, nullptr, 0);
    std::wstring Result(Count > 0 ? static_cast<std::size_t>(Count) : 1u, L'\0');
    if (Count > 0) MultiByteToWideChar(CP_ACP, 0, Text.c_str(), -1, &Result[0], Count);
    Result.resize(Count > 0 ? static_cast<std::size_t>(Count - 1) : 0u);
    return Result;
}

// What a file is, whatever path names it.
struct TFileId {
    DWORD Volume = 0, High = 0, Low = 0;
    bool Known = false;
    bool operator==(const TFileId& O) const { return Known && O.Known && Volume == O.Volume && High == O.High && Low == O.Low; }
};
TFileId FileIdOf(const std::string& Path) {
    TFileId Id;
    HANDLE File = CreateFileA(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (File == INVALID_HANDLE_VALUE) return Id;
    BY_HANDLE_FILE_INFORMATION Info;
    if (GetFileInformationByHandle(File, &Info)) {
        Id.Volume = Info.dwVolumeSerialNumber;
        Id.High = Info.nFileIndexHigh;
        Id.Low = Info.nFileIndexLow;
        Id.Known = true;
    }
    CloseHandle(File);
    return Id;
}

// The program file a process runs.
std::string ImagePath(HANDLE Process, DWORD Pid) {
    using TQuery = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    static const auto Query = Function<TQuery>(Kernel(), "QueryFullProcessImageNameA");
    if (Query && Process) {
        char Path[MAX_PATH * 2];
        DWORD Size = sizeof Path;
        if (Query(Process, 0, Path, &Size)) return std::string(Path, Size);
    }
    // Before Vista: the process's first module is its program.
    HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, Pid);
    if (Snapshot == INVALID_HANDLE_VALUE) return std::string();
    MODULEENTRY32 Module = {};
    Module.dwSize = sizeof Module;
    std::string Path = Module32First(Snapshot, &Module) ? Module.szExePath : "";
    CloseHandle(Snapshot);
    return Path;
}

DWORD SessionOf(DWORD Pid) {
    using TSessionOf = BOOL(WINAPI*)(DWORD, DWORD*);
    static const auto Query = Function<TSessionOf>(Kernel(), "ProcessIdToSessionId");
    DWORD Session = 0;
    if (Query == nullptr || !Query(Pid, &Session)) return 0;
    return Session;
}

// What a process was started with: its command line after the program's
// own name, and its working folder, read from its process parameters. Only
// a process of this program's own width is read (the layout is this
// build's); others keep neither, and start again in the installation folder.
struct TUnicodeText {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct TProcessParameters {
    ULONG MaximumLength, Length, Flags, DebugFlags;
    HANDLE ConsoleHandle;
    ULONG ConsoleFlags;
    HANDLE StandardInput, StandardOutput, StandardError;
    TUnicodeText CurrentDirectory;
    HANDLE CurrentDirectoryHandle;
    TUnicodeText DllPath, ImagePathName, CommandLine;
};
struct TBasicInformation {
    LONG_PTR ExitStatus;
    PVOID PebBaseAddress;
    ULONG_PTR AffinityMask;
    LONG_PTR BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
};
std::string Narrow(const std::wstring& Text) {
    if (Text.empty()) return std::string();
    const int Count = WideCharToMultiByte(CP_ACP, 0, Text.c_str(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string Result(Count > 0 ? static_cast<std::size_t>(Count) : 0u, '\0');
    if (Count > 0) WideCharToMultiByte(CP_ACP, 0, Text.c_str(), static_cast<int>(Text.size()), &Result[0], Count, nullptr, nullptr);
    return Result;
}
bool SameWidth(HANDLE Process) {
    using TIsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    static const auto IsWow64 = Function<TIsWow64>(Kernel(), "IsWow64Process");
    if (IsWow64 == nullptr) return true;
    BOOL Ours = FALSE, Theirs = FALSE;
    return IsWow64(GetCurrentProcess(), &Ours) && IsWow64(Process, &Theirs) && Ours == Theirs;
}
bool ReadText(HANDLE Process, const TUnicodeText& Text, std::wstring& Result) {
    if (Text.Buffer == nullptr || Text.Length == 0 || Text.Length % 2 != 0) return Text.Length == 0;
    Result.assign(Text.Length / 2, L'\0');
    SIZE_T Got = 0;
    return ReadProcessMemory(Process, Text.Buffer, &Result[0], Text.Length, &Got) && Got == Text.Length;
}
void StartedWith(HANDLE Process, std::string& Arguments, std::string& Folder) {
    using TQuery = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const auto Query = Function<TQuery>(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    if (Query == nullptr || !SameWidth(Process)) return;
    TBasicInformation Basic = {};
    ULONG Size = 0;
    if (Query(Process, 0, &Basic, sizeof Basic, &Size) < 0 || Basic.PebBaseAddress == nullptr) return;
    // The process parameters' address: the fifth pointer-sized field of the PEB.
    PVOID ParametersAt = nullptr;
    SIZE_T Got = 0;
    if (!ReadProcessMemory(Process, static_cast<const char*>(Basic.PebBaseAddress) + 4 * sizeof(PVOID), &ParametersAt,
                           sizeof ParametersAt, &Got) ||
        Got != sizeof ParametersAt || ParametersAt == nullptr)
        return;
    TProcessParameters Parameters = {};
    if (!ReadProcessMemory(Process, ParametersAt, &Parameters, sizeof Parameters, &Got) || Got != sizeof Parameters) return;
    std::wstring Line, Current;
    if (ReadText(Process, Parameters.CommandLine, Line)) {
        // The program's own name first, quoted or not; the rest is its arguments.
        std::size_t At = 0;
        if (!Line.empty() && Line[0] == L'"') {
            At = Line.find(L'"', 1);
            At = At == std::wstring::npos ? Line.size() : At + 1;
        } else {
            while (At < Line.size() && Line[At] != L' ' && Line[At] != L'\t') ++At;
        }
        while (At < Line.size() && (Line[At] == L' ' || Line[At] == L'\t')) ++At;
        Arguments = Narrow(Line.substr(At));
    }
    if (ReadText(Process, Parameters.CurrentDirectory, Current)) {
        Folder = Narrow(Current);
        if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
    }
}

// Some of a token's facts, read once.
std::vector<BYTE> TokenFact(HANDLE Token, TOKEN_INFORMATION_CLASS Class) {
    DWORD Size = 0;
    GetTokenInformation(Token, Class, nullptr, 0, &Size);
    std::vector<BYTE> Buffer(Size > 0 ? Size : 1);
    if (Size == 0 || !GetTokenInformation(Token, Class, Buffer.data(), Size, &Size)) return {};
    return Buffer;
}

// Elevated, not elevated, or -1 before Vista, where the system has no such thing.
int ElevationOf(HANDLE Token) {
    constexpr TOKEN_INFORMATION_CLASS kElevation = static_cast<TOKEN_INFORMATION_CLASS>(20);  // TokenElevation
    std::vector<BYTE> Fact = TokenFact(Token, kElevation);
    if (Fact.size() < sizeof(DWORD)) return -1;
    return *reinterpret_cast<const DWORD*>(Fact.data()) != 0 ? 1 : 0;
}

std::string AccountName(PSID Sid) {
    char Name[256], Domain[256];
    DWORD NameSize = sizeof Name, DomainSize = sizeof Domain;
    SID_NAME_USE Use;
    if (LookupAccountSidA(nullptr, Sid, Name, &NameSize, Domain, &DomainSize, &Use))
        return DomainSize > 0 && Domain[0] ? std::string(Domain) + "\\" + Name : std::string(Name);
    using TSidText = BOOL(WINAPI*)(PSID, LPSTR*);
    if (auto ToText = Function<TSidText>(Advapi(), "ConvertSidToStringSidA")) {
        LPSTR Text = nullptr;
        if (ToText(Sid, &Text)) {
            std::string Result = Text;
            LocalFree(Text);
            return Result;
        }
    }
    return std::string();
}

// An administrator (or the local system account) sees other accounts'
// processes only with the debug privilege on; it is turned on where the
// account holds it, and nowhere else.
void UseDebugPrivilege() {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &Token)) return;
    TOKEN_PRIVILEGES Privileges = {};
    Privileges.PrivilegeCount = 1;
    Privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &Privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(Token, FALSE, &Privileges, 0, nullptr, nullptr);
    CloseHandle(Token);
}

// Window classes that the system gives every program with a window: they
// answer the session's end for it, and a close would only take them from it.
bool SystemsOwnWindow(HWND Window) {
    char Class[64] = "";
    GetClassNameA(Window, Class, sizeof Class);
    return lstrcmpiA(Class, "IME") == 0 || lstrcmpiA(Class, "MSCTFIME UI") == 0;
}

struct TWindowSearch {
    DWORD Process;
    std::vector<HWND> Found;
};
BOOL CALLBACK NoteWindow(HWND Window, LPARAM Param) {
    auto* Search = reinterpret_cast<TWindowSearch*>(Param);
    DWORD Owner = 0;
    GetWindowThreadProcessId(Window, &Owner);
    if (Owner == Search->Process) Search->Found.push_back(Window);
    return TRUE;
}
std::vector<HWND> WindowsOf(DWORD Process) {
    TWindowSearch Search{Process, {}};
    EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

// The Restart Manager of this system, when it has one.
struct TRestartManager {
    using TStart = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using TRegister = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using TList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using TShutdown = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);
    using TCancel = DWORD(WINAPI*)(DWORD);
    using TEnd = DWORD(WINAPI*)(DWORD);
    HMODULE Module = nullptr;
    TStart Start = nullptr;
    TRegister Register = nullptr;
    TList List = nullptr;
    TShutdown Shutdown = nullptr;
    TCancel Cancel = nullptr;
    TEnd End = nullptr;
    DWORD Session = 0;
    bool Open = false;

    TRestartManager() {
        Module = SystemDll("rstrtmgr.dll");
        Start = Function<TStart>(Module, "RmStartSession");
        Register = Function<TRegister>(Module, "RmRegisterResources");
        List = Function<TList>(Module, "RmGetList");
        Shutdown = Function<TShutdown>(Module, "RmShutdown");
        Cancel = Function<TCancel>(Module, "RmCancelCurrentTask");
        End = Function<TEnd>(Module, "RmEndSession");
    }
    ~TRestartManager() {
        if (Open) End(Session);
        if (Module) FreeLibrary(Module);
    }
    TRestartManager(const TRestartManager&) = delete;
    TRestartManager& operator=(const TRestartManager&) = delete;

    bool There() const { return Start && Register && List && Shutdown && End; }

    // The processes that use Program, by id; false when the manager could not say.
    bool Users(const std::string& Program, std::vector<RM_PROCESS_INFO>& Found) {
        if (!There()) return false;
        if (!Open) {
            WCHAR Key[CCH_RM_SESSION_KEY + 1] = {};
            if (Start(&Session, 0, Key) != ERROR_SUCCESS) return false;
            Open = true;
            const std::wstring File = Wide(Program);
            LPCWSTR Files[1] = {File.c_str()};
            if (Register(Session, 1, Files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return false;
        }
        for (int Try = 0; Try < 4; ++Try) {
            UINT Needed = 0, Count = static_cast<UINT>(Found.size());
            DWORD Reasons = 0;
            const DWORD Result = List(Session, &Needed, &Count, Found.empty() ? nullptr : Found.data(), &Reasons);
            if (Result == ERROR_SUCCESS) {
                Found.resize(Count);
                return true;
            }
            if (Result != ERROR_MORE_DATA) return false;
            Found.resize(Needed);
        }
        return false;
    }
};

std::string CauseOf(DWORD Error) {
    const std::string Text = win32::CauseText(Error);
    return Text.empty() ? FormatMessage1(PlatformText::CauseSystemCode, std::to_string(Error)) : Text;
}

struct TShutdownCall {
    TRestartManager* Manager;
    DWORD Result;
};
DWORD WINAPI ShutdownThread(LPVOID Param) {
    auto* Call = static_cast<TShutdownCall*>(Param);
    Call->Result = Call->Manager->Shutdown(Call->Manager->Session, 0, nullptr);
    return 0;
}

// One process's windows asked, told or called off, on a thread of its own.
struct TAsking {
    std::vector<HWND> Windows;  // its top-level windows
    DWORD Deadline = 0;         // tick count by which the answer must have come
    bool Yes = false;           // every window agreed to the end
    std::vector<HWND> Asked;    // the windows that agreed
    std::vector<HWND> Queried;  // every window the question went to, answered or not
};
DWORD Left(DWORD Deadline) {
    const DWORD Now = GetTickCount();
    return static_cast<LONG>(Deadline - Now) > 0 ? Deadline - Now : 1;
}
DWORD WINAPI AskToEnd(LPVOID Param) {
    auto* A = static_cast<TAsking*>(Param);
    A->Yes = !A->Windows.empty();
    for (HWND Window : A->Windows) {
        if (!IsWindow(Window)) continue;
        DWORD_PTR Answer = 0;
        A->Queried.push_back(Window);
        if (!SendMessageTimeoutA(Window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                 Left(A->Deadline), &Answer) ||
            Answer == 0) {
            A->Yes = false;
            return 0;
        }
        A->Asked.push_back(Window);
    }
    return 0;
}
DWORD WINAPI TellToEnd(LPVOID Param) {
    auto* A = static_cast<TAsking*>(Param);
    for (HWND Window : A->Asked)
        if (IsWindow(Window))
            SendMessageTimeoutA(Window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, Left(A->Deadline),
                                nullptr);
    // A program that saved and stayed is closed as a person would close it.
    for (HWND Window : A->Asked)
        if (IsWindow(Window) && !SystemsOwnWindow(Window)) PostMessageA(Window, WM_CLOSE, 0, 0);
    return 0;
}
DWORD WINAPI CallOff(LPVOID Param) {
    auto* A = static_cast<TAsking*>(Param);
    // Every window that was asked hears it, the one still asking its person
    // ("save changes?") too: its question is then no longer open.
    for (HWND Window : A->Queried)
        if (IsWindow(Window)) SendMessageTimeoutA(Window, WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 2000, nullptr);
    return 0;
}
// Runs Work for each of Asks at once, and waits until all are done (each
// message has its own time limit, so each thread ends).
void AskAll(std::vector<TAsking>& Asks, LPTHREAD_START_ROUTINE Work) {
    std::vector<HANDLE> Threads;
    for (TAsking& A : Asks) {
        HANDLE Thread = CreateThread(nullptr, 0, Work, &A, 0, nullptr);
        if (Thread != nullptr)
            Threads.push_back(Thread);
        else
            Work(&A);
    }
    for (HANDLE Thread : Threads) {
        WaitForSingleObject(Thread, INFINITE);
        CloseHandle(Thread);
    }
}

}  // namespace

struct TProgramProcesses::TImpl {
    struct THeld {
        TProgramProcess Process;
        HANDLE Handle = nullptr;  // SYNCHRONIZE at least, and TERMINATE where granted
        HANDLE Token = nullptr;   // a primary copy of its token, for starting it again
        int Elevation = -1;
        std::vector<BYTE> UserSid;
    };
    std::vector<THeld> Held;
    std::vector<TProgramProcess> Found;
    TCloseWay Way = cwNone;
    TRestartManager Manager;
    bool ManagerReaches = false;

    ~TImpl() { Clear(); }
    void Clear() {
        for (THeld& H : Held) {
            if (H.Handle) CloseHandle(H.Handle);
            if (H.Token) CloseHandle(H.Token);
        }
        Held.clear();
        Found.clear();
    }
    bool Gone(const THeld& H) const { return H.Handle != nullptr && WaitForSingleObject(H.Handle, 0) == WAIT_OBJECT_0; }
};

TProgramProcesses::TProgramProcesses(std::string Program) : FProgram(std::move(Program)), FImpl(std::make_unique<TImpl>()) {}

TProgramProcesses::~TProgramProcesses() = default;

const std::vector<TProgramProcess>& TProgramProcesses::Found() const { return FImpl->Found; }

TCloseWay TProgramProcesses::Way() const { return FImpl->Way; }

const std::vector<TProgramProcess>& TProgramProcesses::Find() {
    FImpl->Clear();
    UseDebugPrivilege();
    const TFileId Program = FileIdOf(FProgram);
    TSid LocalSystem(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (Snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32 Entry = {};
        Entry.dwSize = sizeof Entry;
        for (BOOL More = Process32First(Snapshot, &Entry); More; More = Process32Next(Snapshot, &Entry)) {
            const DWORD Pid = Entry.th32ProcessID;
            if (Pid == 0 || Pid == GetCurrentProcessId()) continue;
            // Its name first: only a process of the program's own name can be it.
            const std::string Leaf = FProgram.substr(FProgram.find_last_of('\\') + 1);
            const std::string Seen = Entry.szExeFile;
            const std::string SeenLeaf = Seen.substr(Seen.find_last_of('\\') == std::string::npos ? 0 : Seen.find_last_of('\\') + 1);
            if (lstrcmpiA(SeenLeaf.c_str(), Leaf.c_str()) != 0) continue;
            constexpr DWORD kLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
            HANDLE Process = nullptr;
            const DWORD Accesses[] = {PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE | PROCESS_TERMINATE,
                                      PROCESS_QUERY_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                      kLimited | SYNCHRONIZE | PROCESS_TERMINATE,
                                      PROCESS_QUERY_INFORMATION | SYNCHRONIZE, kLimited | SYNCHRONIZE};
            for (DWORD Access : Accesses)
                if ((Process = OpenProcess(Access, FALSE, Pid)) != nullptr) break;
            if (Process == nullptr) continue;
            const std::string Image = ImagePath(Process, Pid);
            const TFileId Id = FileIdOf(Image);
            const bool Same = Id.Known && Program.Known ? Id == Program : lstrcmpiA(Image.c_str(), FProgram.c_str()) == 0;
            if (Image.empty() || !Same) {
                CloseHandle(Process);
                continue;
            }
            TImpl::THeld H;
            H.Handle = Process;
            H.Process.Id = Pid;
            H.Process.Session = SessionOf(Pid);
            StartedWith(Process, H.Process.Arguments, H.Process.Folder);
            HANDLE Token = nullptr;
            if (OpenProcessToken(Process, TOKEN_QUERY | TOKEN_DUPLICATE, &Token)) {
                std::vector<BYTE> User = TokenFact(Token, TokenUser);
                if (!User.empty()) {
                    PSID Sid = reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid;
                    H.Process.User = AccountName(Sid);
                    H.Process.LocalSystem = LocalSystem.Sid != nullptr && EqualSid(Sid, LocalSystem.Sid);
                    H.UserSid.assign(static_cast<BYTE*>(Sid), static_cast<BYTE*>(Sid) + GetLengthSid(Sid));
                }
                H.Elevation = ElevationOf(Token);
                DuplicateTokenEx(Token,
                                 TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                     TOKEN_ADJUST_SESSIONID,
                                 nullptr, SecurityImpersonation, TokenPrimary, &H.Token);
                CloseHandle(Token);
            }
            FImpl->Held.push_back(std::move(H));
        }
        CloseHandle(Snapshot);
    }

    // The Restart Manager is used when it lists exactly these processes: a
    // stub that lists none, or a list with something else that holds the
    // file (which its shutdown would close too), leaves the close to this service.
    FImpl->ManagerReaches = false;
    std::vector<RM_PROCESS_INFO> Users;
    if (!FImpl->Held.empty() && FImpl->Manager.Users(FProgram, Users)) {
        bool Same = Users.size() == FImpl->Held.size();
        for (const TImpl::THeld& H : FImpl->Held)
            Same = Same && std::any_of(Users.begin(), Users.end(), [&](const RM_PROCESS_INFO& U) {
                       return U.Process.dwProcessId == H.Process.Id;
                   });
        FImpl->ManagerReaches = Same;
    }
    for (const TImpl::THeld& H : FImpl->Held) FImpl->Found.push_back(H.Process);
    return FImpl->Found;
}

// How long a process that agreed to end is waited for beyond the time given
// before it is taken for hung: ten minutes, far beyond any save.
constexpr DWORD kOwnEnd = 600000;
// The least time a process is given to answer the question, in milliseconds.
constexpr DWORD kAnswerFloor = 2000;

TCloseResult TProgramProcesses::Close(unsigned Seconds, bool Force) {
    TCloseResult Result;
    std::vector<TImpl::THeld>& Held = FImpl->Held;
    if (Held.empty()) return Result;
    const DWORD Start = GetTickCount();
    const DWORD Limit = Seconds * 1000u;
    // Waits for the processes By (indexes into Held) to end, until the limit.
    auto WaitFor = [&](const std::vector<std::size_t>& By, DWORD Milliseconds) {
        const DWORD From = GetTickCount();
        for (std::size_t I : By) {
            const DWORD Spent = GetTickCount() - From;
            if (Held[I].Handle) WaitForSingleObject(Held[I].Handle, Spent >= Milliseconds ? 0 : Milliseconds - Spent);
        }
    };

    std::vector<std::size_t> Agreed, Refused;
    if (FImpl->ManagerReaches) {
        FImpl->Way = cwRestartManager;
        // The manager waits as long as the system says; the run waits as long as it was told.
        TShutdownCall Call{&FImpl->Manager, ERROR_SUCCESS};
        HANDLE Thread = CreateThread(nullptr, 0, ShutdownThread, &Call, 0, nullptr);
        if (Thread != nullptr) {
            if (WaitForSingleObject(Thread, Limit) == WAIT_TIMEOUT && FImpl->Manager.Cancel)
                FImpl->Manager.Cancel(FImpl->Manager.Session);
            // A shutdown that is not given up on when cancelled is not waited for without end.
            WaitForSingleObject(Thread, 10000);
            CloseHandle(Thread);
        }
        for (std::size_t I = 0; I < Held.size(); ++I) (FImpl->Gone(Held[I]) ? Agreed : Refused).push_back(I);
    } else {
        FImpl->Way = cwMessages;
        // Every process is asked before any is told: one that says no, does
        // not answer in time or has no window to ask calls it off for all.
        // Each is asked on a thread of its own, so that one that hangs does
        // not use up the others' time.
        std::vector<TAsking> Asks(Held.size());
        for (std::size_t I = 0; I < Held.size(); ++I) {
            // However short the time asked for, a program is given a moment to answer.
            Asks[I].Deadline = Start + (Limit > kAnswerFloor ? Limit : kAnswerFloor);
            Asks[I].Windows = FImpl->Gone(Held[I]) ? std::vector<HWND>() : WindowsOf(Held[I].Process.Id);
        }
        AskAll(Asks, AskToEnd);
        for (std::size_t I = 0; I < Held.size(); ++I)
            (Asks[I].Yes || FImpl->Gone(Held[I]) ? Agreed : Refused).push_back(I);
        for (std::size_t I : Refused)
            if (Asks[I].Queried.empty() && !FImpl->Gone(Held[I])) Result.Unasked.push_back(Held[I].Process);
        if (!Refused.empty() && !Force) {
            // The session does not end after all: every one asked goes on as it was.
            AskAll(Asks, CallOff);
            for (std::size_t I : Refused) Result.Stayed.push_back(Held[I].Process);
            return Result;
        }
        // With force, those that refused or did not answer are ended; a
        // question still open on their screen is closed first.
        if (!Refused.empty()) {
            std::vector<TAsking> Off;
            for (std::size_t I : Refused) Off.push_back(Asks[I]);
            AskAll(Off, CallOff);
        }
        // Those that agreed have the whole time again to save and go: one
        // that hung over the question has not used it up for them.
        const DWORD Told = GetTickCount();
        std::vector<TAsking> Ends;
        for (std::size_t I : Agreed) {
            Ends.push_back(Asks[I]);
            Ends.back().Deadline = Told + Limit;
        }
        AskAll(Ends, TellToEnd);
        const DWORD Spent = GetTickCount() - Told;
        WaitFor(Agreed, Spent >= Limit ? 0 : Limit - Spent);
        // One told to end that is still saving cannot be told otherwise any
        // more: it is waited for until it goes, never cut short; only one
        // that has not gone long after (kOwnEnd) is taken for hung.
        std::vector<std::size_t> Still;
        for (std::size_t I : Agreed)
            if (!FImpl->Gone(Held[I])) Still.push_back(I);
        WaitFor(Still, kOwnEnd);
        for (std::size_t I : Still) {
            if (FImpl->Gone(Held[I])) {
                Result.Late.push_back(Held[I].Process);
                continue;
            }
            Agreed.erase(std::find(Agreed.begin(), Agreed.end(), I));
            Refused.push_back(I);
        }
    }
    for (std::size_t I : Agreed) Result.Closed.push_back(Held[I].Process);
    if (Force) {
        for (std::size_t I : Refused)
            if (Held[I].Handle) TerminateProcess(Held[I].Handle, 1);
        WaitFor(Refused, 5000);
    }
    for (std::size_t I : Refused) (Force && FImpl->Gone(Held[I]) ? Result.Ended : Result.Stayed).push_back(Held[I].Process);
    return Result;
}

namespace {

// A token of Account's in Session, borrowed from a process of it there (a
// run cut short closed the server; its own process is gone): a primary
// copy, or nullptr when none is seen.
HANDLE BorrowToken(const std::string& Account, DWORD Session, std::vector<BYTE>& Sid, int& Elevation) {
    HANDLE Found = nullptr;
    HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (Snapshot == INVALID_HANDLE_VALUE || Account.empty()) return nullptr;
    PROCESSENTRY32 Entry = {};
    Entry.dwSize = sizeof Entry;
    for (BOOL More = Process32First(Snapshot, &Entry); More && !Found; More = Process32Next(Snapshot, &Entry)) {
        const DWORD Pid = Entry.th32ProcessID;
        if (Pid == 0 || SessionOf(Pid) != Session) continue;
        HANDLE Process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, Pid);
        if (Process == nullptr) Process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, Pid);
        if (Process == nullptr) continue;
        HANDLE Token = nullptr;
        if (OpenProcessToken(Process, TOKEN_QUERY | TOKEN_DUPLICATE, &Token)) {
            std::vector<BYTE> User = TokenFact(Token, TokenUser);
            PSID UserSid = User.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid;
            if (UserSid != nullptr && lstrcmpiA(AccountName(UserSid).c_str(), Account.c_str()) == 0 &&
                DuplicateTokenEx(Token,
                                 TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                     TOKEN_ADJUST_SESSIONID,
                                 nullptr, SecurityImpersonation, TokenPrimary, &Found)) {
                Sid.assign(static_cast<BYTE*>(UserSid), static_cast<BYTE*>(UserSid) + GetLengthSid(UserSid));
                Elevation = ElevationOf(Token);
            }
            CloseHandle(Token);
        }
        CloseHandle(Process);
    }
    CloseHandle(Snapshot);
    return Found;
}

}  // namespace

bool TProgramProcesses::StartAs(const TProgramProcess& Process, const std::string& Folder, std::string& Cause,
                                uint32_t& StartedId) {
    StartedId = 0;
    auto It = std::find_if(FImpl->Held.begin(), FImpl->Held.end(),
                           [&](const TImpl::THeld& H) { return H.Process.Id == Process.Id; });
    // Its own token when this object found it; else one of its account's in its session.
    HANDLE Token = nullptr;
    std::vector<BYTE> UserSid;
    int Elevation = -1;
    bool Borrowed = false;
    if (It != FImpl->Held.end()) {
        Token = It->Token;
        UserSid = It->UserSid;
        Elevation = It->Elevation;
    } else {
        Token = BorrowToken(Process.User, Process.Session, UserSid, Elevation);
        Borrowed = Token != nullptr;
    }
    struct TLetGo {
        HANDLE Token;
        bool Owned;
        ~TLetGo() {
            if (Owned) CloseHandle(Token);
        }
    } LetGo{Token, Borrowed};
    const std::string WorkFolder = Process.Folder.empty() ? Folder : Process.Folder;
    // The program is named by itself; its arguments follow as data.
    std::string CommandLine = "\"" + FProgram + "\"" + (Process.Arguments.empty() ? "" : " " + Process.Arguments);
    STARTUPINFOA Startup = {};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESHOWWINDOW;
    Startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION Started = {};
    auto Done = [&] {
        StartedId = Started.dwProcessId;
        CloseHandle(Started.hThread);
        CloseHandle(Started.hProcess);
        return true;
    };

    // This process's own account, session and rights: it starts the program itself.
    bool Ours = false;
    HANDLE Own = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Own)) {
        std::vector<BYTE> User = TokenFact(Own, TokenUser);
        PSID OwnSid = User.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid;
        const bool SameAccount = OwnSid != nullptr && (UserSid.empty() ? lstrcmpiA(AccountName(OwnSid).c_str(), Process.User.c_str()) == 0 && !Process.User.empty()
                                                                       : EqualSid(OwnSid, UserSid.data()) != FALSE);
        Ours = SameAccount && SessionOf(GetCurrentProcessId()) == Process.Session &&
               (Token == nullptr || ElevationOf(Own) == Elevation);
        CloseHandle(Own);
    }
    if (Ours) {
        if (CreateProcessA(FProgram.c_str(), &CommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, WorkFolder.c_str(),
                           &Startup, &Started))
            return Done();
        Cause = CauseOf(GetLastError());
        return false;
    }
    if (Token == nullptr) {
        Cause = PlatformText::CauseUnknownAccount;
        return false;
    }

    // Another account, session or rights: the process's own token, on the
    // desktop a person of that session sees, with that account's environment.
    using TMakeEnvironment = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    using TFreeEnvironment = BOOL(WINAPI*)(LPVOID);
    HMODULE UserEnv = SystemDll("userenv.dll");
    const auto MakeEnvironment = Function<TMakeEnvironment>(UserEnv, "CreateEnvironmentBlock");
    const auto FreeEnvironment = Function<TFreeEnvironment>(UserEnv, "DestroyEnvironmentBlock");
    LPVOID Environment = nullptr;
    if (MakeEnvironment && !MakeEnvironment(&Environment, Token, FALSE)) Environment = nullptr;
    char Desktop[] = "winsta0\\default";
    Startup.lpDesktop = Desktop;
    const DWORD Flags = Environment ? CREATE_UNICODE_ENVIRONMENT : 0;
    bool Made = CreateProcessAsUserA(Token, FProgram.c_str(), &CommandLine[0], nullptr, nullptr, FALSE, Flags,
                                     Environment, WorkFolder.c_str(), &Startup, &Started) != FALSE;
    DWORD Error = Made ? 0 : GetLastError();
    using TWithToken = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                     LPPROCESS_INFORMATION);
    const auto WithToken = Function<TWithToken>(Advapi(), "CreateProcessWithTokenW");
    if (!Made && Error == ERROR_PRIVILEGE_NOT_HELD && WithToken) {
        std::wstring Program = Wide(FProgram), Line = Wide(CommandLine), Dir = Wide(WorkFolder);
        wchar_t WideDesktop[] = L"winsta0\\default";
        STARTUPINFOW WideStartup = {};
        WideStartup.cb = sizeof WideStartup;
        WideStartup.dwFlags = STARTF_USESHOWWINDOW;
        WideStartup.wShowWindow = SW_SHOWNORMAL;
        WideStartup.lpDesktop = WideDesktop;
        Made = WithToken(Token, 0, Program.c_str(), &Line[0], Flags, Environment, Dir.c_str(), &WideStartup,
                         &Started) != FALSE;
        Error = Made ? 0 : GetLastError();
    }
    if (Environment && FreeEnvironment) FreeEnvironment(Environment);
    if (UserEnv) FreeLibrary(UserEnv);
    if (Made) return Done();
    Cause = CauseOf(Error);
    return false;
}
