// The process's token: its user and its groups.
#include <windows.h>

#include <vector>

#include "platform/account.h"
#include "platform/win32/sid_win32.h"

// Membership that counts: where the system holds an administrator's rights
// back until elevation, the group is there for denying only, and this says no.
bool RunningAsAdministrator() {
    TSid Administrators(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    BOOL Member = FALSE;
    if (Administrators.Sid == nullptr || !CheckTokenMembership(nullptr, Administrators.Sid, &Member)) return false;
    return Member != FALSE;
}

bool RunningElevated() {
    if (RunningAsAdministrator()) return true;
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return false;
    // Windows 2000 and XP know no elevation: there the membership above says it all.
    TOKEN_ELEVATION Elevation = {};
    DWORD Size = 0;
    const bool Elevated = GetTokenInformation(Token, TokenElevation, &Elevation, sizeof Elevation, &Size) &&
                          Elevation.TokenIsElevated != 0;
    CloseHandle(Token);
    return Elevated;
}

bool RunningAsLocalSystem() {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return false;
    DWORD Size = 0;
    GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
    std::vector<BYTE> Buffer(Size > 0 ? Size : 1);
    bool System = false;
    if (Size > 0 && GetTokenInformation(Token, TokenUser, Buffer.data(), Size, &Size)) {
        TSid LocalSystem(1, SECURITY_LOCAL_SYSTEM_RID, 0);
        const auto* User = reinterpret_cast<const TOKEN_USER*>(Buffer.data());
        System = LocalSystem.Sid != nullptr && EqualSid(User->User.Sid, LocalSystem.Sid);
    }
    CloseHandle(Token);
    return System;
}

// Windows shows a person one window station, the interactive one; services,
// remote runs and the local system account's tasks get one nobody sees.
bool OnInteractiveDesktop() {
    USEROBJECTFLAGS Flags = {};
    DWORD Size = 0;
    HWINSTA Station = GetProcessWindowStation();
    if (Station == nullptr || !GetUserObjectInformationA(Station, UOI_FLAGS, &Flags, sizeof Flags, &Size)) return false;
    return (Flags.dwFlags & WSF_VISIBLE) != 0;
}
