// The claim is a named mutex, which the system releases when the holder ends
// however it ends. Its name and its descriptor say who may hold it, so that
// no other account can take it first and keep every run out:
//   - a run with administrator rights, or as the local system account, claims
//     "Global\<name>", made with a descriptor that only the local system
//     account and the Administrators may open, so a copy in a person's session
//     and one run as the local system account see each other;
//   - a person's run claims a name of its own account ("Global\<name>.<SID>"),
//     which only that account, the system and the Administrators may open.
// A name that is there already is another copy's only when its owner is one
// of those; one that someone else made first (or one that cannot be opened
// at all) is not ours, and the claim is taken in a place only the same
// accounts may write instead: a file in the system's own folder (in the
// account's own temporary folder for a person), held with no sharing and
// gone when its holder ends. Private namespaces would say the same, but
// Windows 2000 and XP have none and neither does Wine.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <string>

#include "platform/account.h"
#include "platform/instance.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/win32/security_win32.h"

namespace {

// Who may hold the claim, as descriptor text; User is empty for the machine's claim.
std::string ClaimDescriptor(const std::string& User) {
    if (User.empty()) return "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
    return "O:" + User + "D:P(A;;GA;;;" + User + ")(A;;GA;;;SY)(A;;GA;;;BA)";
}

// Whether the object open as Object is owned by an account that may hold the claim.
bool OwnedByHolder(HANDLE Object, const std::string& User) {
    PSID Owner = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(Object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr,
                        &Descriptor) != ERROR_SUCCESS)
        return false;
    char* Text = nullptr;
    bool Holder = false;
    if (Owner != nullptr && ConvertSidToStringSidA(Owner, &Text)) {
        const std::string Sid = Text;
        Holder = Sid == WellKnownSid::LocalSystem || Sid == WellKnownSid::Administrators || (!User.empty() && Sid == User);
        LocalFree(Text);
    }
    LocalFree(Descriptor);
    return Holder;
}

enum TTaken { tkHeld, tkOtherCopy, tkNotOurs };

TTaken TakeMutex(const std::string& Name, const std::string& User, HANDLE& Mutex) {
    TSystemDescriptor Descriptor(ClaimDescriptor(User));
    Mutex = CreateMutexA(Descriptor.Attributes(), FALSE, Name.c_str());
    if (Mutex == nullptr) return tkNotOurs;  // made by someone who lets us not even open it, or no mutex
    if (GetLastError() != ERROR_ALREADY_EXISTS) return tkHeld;
    if (OwnedByHolder(Mutex, User)) return tkOtherCopy;
    CloseHandle(Mutex);
    Mutex = nullptr;
    return tkNotOurs;
}

// The claim as a file of Folder, opened with no sharing and removed when
// its last handle closes; only a plain file with no other name is taken.
TTaken TakeFile(const std::string& Folder, const std::string& Name, const std::string& User, HANDLE& File) {
    TSystemDescriptor Descriptor(ClaimDescriptor(User));
    File = CreateFileA((IncludeTrailingBackslash(Folder) + Name + ".lck").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       0, Descriptor.Attributes(), OPEN_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        File = nullptr;
        return GetLastError() == ERROR_SHARING_VIOLATION ? tkOtherCopy : tkNotOurs;
    }
    BY_HANDLE_FILE_INFORMATION Info;
    if (GetFileInformationByHandle(File, &Info) &&
        (Info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        Info.nNumberOfLinks == 1)
        return tkHeld;
    CloseHandle(File);
    File = nullptr;
    return tkNotOurs;
}

}  // namespace

TInstanceClaim::TInstanceClaim(const std::string& Name) : FHandle(0), FHeld(false) {
    const bool Machine = RunningAsAdministrator() || RunningAsLocalSystem();
    const std::string User = Machine ? std::string() : RunningAccountSid();
    HANDLE Held = nullptr;
    TTaken Taken = TakeMutex("Global\\" + Name + (Machine ? "" : "." + User), User, Held);
    if (Taken == tkNotOurs) {
        std::string Folder;
        if (Machine) {
            char System[MAX_PATH] = "";
            const UINT Length = GetSystemWindowsDirectoryA(System, MAX_PATH);
            if (Length > 0 && Length < MAX_PATH) Folder = System;
        } else {
            Folder = TemporaryFolder();
        }
        if (!Folder.empty()) Taken = TakeFile(Folder, Name, User, Held);
    }
    FHeld = Taken == tkHeld;
    FHandle = reinterpret_cast<std::intptr_t>(Held);
}

TInstanceClaim::~TInstanceClaim() { Release(); }

void TInstanceClaim::Release() {
    if (FHandle) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    FHandle = 0;
    FHeld = false;
}

bool BringToFront(const std::string& ClassName) {
    HWND Window = FindWindowA(ClassName.c_str(), nullptr);
    if (Window == nullptr) return false;
    if (IsIconic(Window)) ShowWindow(Window, SW_RESTORE);
    // A modal box of the other copy is what the person has to answer first.
    HWND Front = GetLastActivePopup(Window);
    SetForegroundWindow(Front ? Front : Window);
    return true;
}
