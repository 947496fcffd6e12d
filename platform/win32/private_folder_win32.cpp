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

namespace {

struct TSid {
    PSID Sid = nullptr;
    TSid(BYTE Count, DWORD First, DWORD Second) {
        SID_IDENTIFIER_AUTHORITY Nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&Nt, Count, First, Second, 0, 0, 0, 0, 0, 0, &Sid)) Sid = nullptr;
    }
    ~TSid() {
        if (Sid) FreeSid(Sid);
    }
    TSid(const TSid&) = delete;
    TSid& operator=(const TSid&) = delete;
};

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

std::string Cause(DWORD Error) {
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

std::string RandomHex(unsigned Count) {
    std::vector<unsigned char> Bytes(Count);
    if (Count > 0 && !RtlGenRandom(Bytes.data(), Count)) throw Exception(PlatformText::CannotCreateDir);
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (unsigned char C : Bytes) {
        Text += Digits[C >> 4];
        Text += Digits[C & 15];
    }
    return Text;
}

bool CreatePrivateDir(const std::string& Name, std::string& Why) {
    std::vector<BYTE> UserBuffer;
    PSID User = TokenUserSid(UserBuffer);
    TSid System(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    TSid Administrators(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    const bool AsSystem = RunningAsLocalSystem();
    std::vector<PSID> Allowed;
    if (AsSystem) {
        Allowed = {System.Sid, Administrators.Sid};
    } else {
        Allowed = {User};
    }
    DWORD AclSize = sizeof(ACL);
    for (PSID Sid : Allowed) {
        if (Sid == nullptr || !IsValidSid(Sid)) {
            Why = PlatformText::CauseDenied;
            return false;
        }
        AclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(Sid);
    }
    std::vector<BYTE> AclBuffer(AclSize);
    auto* Acl = reinterpret_cast<PACL>(AclBuffer.data());
    SECURITY_DESCRIPTOR Descriptor;
    bool Ready = InitializeAcl(Acl, AclSize, ACL_REVISION) &&
                 InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
    // What is made inside takes the same list.
    for (PSID Sid : Allowed)
        Ready = Ready && AddAccessAllowedAceEx(Acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                               FILE_ALL_ACCESS, Sid);
    Ready = Ready && SetSecurityDescriptorDacl(&Descriptor, TRUE, Acl, FALSE) &&
            SetSecurityDescriptorControl(&Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (Ready && User != nullptr && !AsSystem) Ready = SetSecurityDescriptorOwner(&Descriptor, User, FALSE);
    if (!Ready) {
        Why = Cause(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES Attributes{sizeof Attributes, &Descriptor, FALSE};
    // CreateDirectory fails on anything at the name, a junction or link included.
    if (!CreateDirectoryA(Name.c_str(), &Attributes)) {
        Why = Cause(GetLastError());
        return false;
    }
    return true;
}
