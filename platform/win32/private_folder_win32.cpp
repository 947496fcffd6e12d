// The private folder on Windows: made with a security descriptor of its own
// whose list names only the running account, protected from the folder
// above, so that no inherited entry lets anybody else in.
#include <windows.h>
// clang-format off
#include <ntsecapi.h>
// clang-format on

#include <vector>

#include "platform/account.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/private_folder.h"
#include "platform/win32/private_folder_win32.h"

namespace {

// The user of the process's token, kept in Buffer.
PSID TokenUserSid(std::vector<BYTE>& Buffer) {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return nullptr;
    DWORD Size = 0;
    GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
    Buffer.assign(Size > 0 ? Size : 1, 0);
    PSID Sid = nullptr;
    if (Size > 0 && GetTokenInformation(Token, TokenUser, Buffer.data(), Size, &Size))
        Sid = reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid;
    CloseHandle(Token);
    return Sid;
}

std::string CauseOf(DWORD Error) {
    switch (Error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return PlatformText::CauseNotAFolder;
        case ERROR_ACCESS_DENIED: return PlatformText::CauseDenied;
        case ERROR_PATH_NOT_FOUND: return PlatformText::CauseNotFound;
        case ERROR_DISK_FULL: return PlatformText::CauseDiskFull;
        default: return std::string();
    }
}

}  // namespace

void RandomBytes(unsigned char* Buffer, unsigned Count) {
    if (Count > 0 && !RtlGenRandom(Buffer, Count)) throw Exception(PlatformText::CannotCreateDir);
}

TPrivateSecurity::TPrivateSecurity() {
    PSID User = TokenUserSid(FUserBuffer);
    FSystem = std::make_unique<TSid>(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    FAdministrators = std::make_unique<TSid>(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    const bool AsSystem = RunningAsLocalSystem();
    std::vector<PSID> Allowed;
    if (AsSystem)
        Allowed = {FSystem->Sid, FAdministrators->Sid};
    else
        Allowed = {User};
    DWORD AclSize = sizeof(ACL);
    for (PSID Sid : Allowed) {
        if (Sid == nullptr || !IsValidSid(Sid)) {
            FCause = PlatformText::CauseDenied;
            return;
        }
        AclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(Sid);
    }
    FAcl.assign(AclSize, 0);
    auto* Acl = reinterpret_cast<PACL>(FAcl.data());
    bool Ready = InitializeAcl(Acl, AclSize, ACL_REVISION) &&
                 InitializeSecurityDescriptor(&FDescriptor, SECURITY_DESCRIPTOR_REVISION);
    // What is made inside takes the same list.
    for (PSID Sid : Allowed)
        Ready = Ready && AddAccessAllowedAceEx(Acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                               FILE_ALL_ACCESS, Sid);
    Ready = Ready && SetSecurityDescriptorDacl(&FDescriptor, TRUE, Acl, FALSE) &&
            SetSecurityDescriptorControl(&FDescriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (Ready && !AsSystem) Ready = SetSecurityDescriptorOwner(&FDescriptor, User, FALSE);
    if (!Ready) {
        FCause = CauseOf(GetLastError());
        return;
    }
    FAttributes = {sizeof FAttributes, &FDescriptor, FALSE};
    FReady = true;
}

TPrivateSecurity::~TPrivateSecurity() = default;

bool CreatePrivateDir(const std::string& Name, std::string& Why) {
    TPrivateSecurity Security;
    if (!Security.Attributes()) {
        Why = Security.Cause();
        return false;
    }
    // CreateDirectory fails on anything at the name, a junction or link included.
    if (!CreateDirectoryA(Name.c_str(), Security.Attributes())) {
        Why = CauseOf(GetLastError());
        return false;
    }
    return true;
}
