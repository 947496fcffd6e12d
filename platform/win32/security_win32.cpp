// The security model on Windows: descriptors from their text (the system's
// own conversion, there since Windows 2000), the running account from the
// process's token, and an object's owner and list read from its handle.
#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <vector>

#include "platform/messages.h"
#include "platform/security.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/security_win32.h"

namespace {

std::string CauseOf(DWORD Error) {
    std::string Text = win32::CauseText(Error);
    return Text.empty() ? std::string(PlatformText::CauseDenied) : Text;
}

std::string SidText(PSID Sid) {
    char* Text = nullptr;
    if (Sid == nullptr || !IsValidSid(Sid) || !ConvertSidToStringSidA(Sid, &Text)) return "?";
    std::string Result = Text;
    LocalFree(Text);
    return Result;
}

// The root of the volume that holds Path: "X:\", or "\\server\share\".
std::string VolumeRoot(const std::string& Path) {
    if (Path.size() >= 2 && Path[1] == ':') return Path.substr(0, 2) + "\\";
    if (Path.rfind("\\\\", 0) == 0) {
        std::size_t Server = Path.find('\\', 2);
        if (Server == std::string::npos) return Path + "\\";
        std::size_t Share = Path.find('\\', Server + 1);
        return Share == std::string::npos ? Path + "\\" : Path.substr(0, Share + 1);
    }
    return std::string();
}

// The SID of an entry of the list, whatever its kind; nullptr for a kind
// that names none the way these do.
PSID AceSid(ACE_HEADER* Header, ACCESS_MASK& Mask) {
    switch (Header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
            auto* Ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(Header);
            Mask = Ace->Mask;
            return &Ace->SidStart;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
            auto* Ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(Header);
            Mask = Ace->Mask;
            BYTE* Sid = reinterpret_cast<BYTE*>(&Ace->ObjectType);
            if (Ace->Flags & ACE_OBJECT_TYPE_PRESENT) Sid += sizeof(GUID);
            if (Ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) Sid += sizeof(GUID);
            return reinterpret_cast<PSID>(Sid);
        }
        default: return nullptr;
    }
}

bool Denies(BYTE Type) {
    return Type == ACCESS_DENIED_ACE_TYPE || Type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
           Type == ACCESS_DENIED_OBJECT_ACE_TYPE || Type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

}  // namespace

TSystemDescriptor::TSystemDescriptor(const std::string& Text) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(Text.c_str(), SDDL_REVISION_1, &FDescriptor, nullptr)) {
        FDescriptor = nullptr;
        FCause = CauseOf(GetLastError());
        return;
    }
    FAttributes = {sizeof FAttributes, FDescriptor, FALSE};
}

TSystemDescriptor::~TSystemDescriptor() {
    if (FDescriptor) LocalFree(FDescriptor);
}

bool SetObjectSecurity(HANDLE Handle, const std::string& Text, std::string& Cause) {
    TSystemDescriptor Descriptor(Text);
    if (!Descriptor.Descriptor()) {
        Cause = Descriptor.Cause();
        return false;
    }
    // The handle's own call writes what it is given (the list's protection
    // and inherited marks included) and hands nothing down, so nothing is
    // ever changed through a link below the object.
    if (SetKernelObjectSecurity(Handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                Descriptor.Descriptor()))
        return true;
    Cause = CauseOf(GetLastError());
    return false;
}

std::string RunningAccountSid() {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return "?";
    DWORD Size = 0;
    GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
    std::vector<BYTE> Buffer(Size > 0 ? Size : 1);
    std::string Sid = "?";
    if (Size > 0 && GetTokenInformation(Token, TokenUser, Buffer.data(), Size, &Size))
        Sid = SidText(reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid);
    CloseHandle(Token);
    return Sid;
}

bool CreateSecuredDir(const std::string& Name, const TSecurity& Security, std::string& Cause) {
    TSystemDescriptor Descriptor(Security.Text);
    if (!Descriptor.Attributes()) {
        Cause = Descriptor.Cause();
        return false;
    }
    // CreateDirectory fails on anything at the name, a junction or link included.
    if (CreateDirectoryA(Name.c_str(), Descriptor.Attributes())) return true;
    const DWORD Error = GetLastError();
    Cause = Error == ERROR_ALREADY_EXISTS ? std::string(PlatformText::CauseIsAFolder) : CauseOf(Error);
    return false;
}

bool ReadHandleSecurity(HANDLE Object, TObjectSecurity& Security, std::string& Cause) {
    Security = TObjectSecurity();
    const SECURITY_INFORMATION Parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD Size = 0;
    GetKernelObjectSecurity(Object, Parts, nullptr, 0, &Size);
    std::vector<BYTE> Buffer(Size > 0 ? Size : 1);
    if (Size == 0 || !GetKernelObjectSecurity(Object, Parts, Buffer.data(), Size, &Size)) {
        Cause = CauseOf(GetLastError());
        return false;
    }
    auto* Descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(Buffer.data());
    PSID Owner = nullptr;
    BOOL Defaulted = FALSE, Present = FALSE;
    PACL List = nullptr;
    SECURITY_DESCRIPTOR_CONTROL Control = 0;
    DWORD Revision = 0;
    if (!GetSecurityDescriptorOwner(Descriptor, &Owner, &Defaulted) ||
        !GetSecurityDescriptorDacl(Descriptor, &Present, &List, &Defaulted) ||
        !GetSecurityDescriptorControl(Descriptor, &Control, &Revision)) {
        Cause = CauseOf(GetLastError());
        return false;
    }
    Security.Owner = SidText(Owner);
    Security.HasList = Present && List != nullptr;
    Security.Protected = (Control & SE_DACL_PROTECTED) != 0;
    for (DWORD Index = 0; Security.HasList && Index < List->AceCount; ++Index) {
        void* Entry = nullptr;
        if (!GetAce(List, Index, &Entry)) continue;
        auto* Header = static_cast<ACE_HEADER*>(Entry);
        TAce Ace;
        ACCESS_MASK Mask = 0;
        PSID Sid = AceSid(Header, Mask);
        Ace.Flags = Header->AceFlags;
        Ace.Allows = !Denies(Header->AceType);
        Ace.Mask = Mask;
        // An entry of a kind not known here may allow anything to anyone.
        if (Sid == nullptr) {
            if (!Ace.Allows) continue;
            Ace.Mask = FileRight::GenericAll;
            Ace.Sid = WellKnownSid::Everyone;
        } else {
            Ace.Sid = SidText(Sid);
        }
        Security.List.push_back(Ace);
    }
    return true;
}

bool ReadSecurity(const std::string& Name, TObjectSecurity& Security, std::string& Cause) {
    Security = TObjectSecurity();
    // The object itself: a junction or link is read as itself, never followed.
    HANDLE Object = CreateFileA(Name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (Object == INVALID_HANDLE_VALUE) {
        Cause = CauseOf(GetLastError());
        return false;
    }
    const bool Read = ReadHandleSecurity(Object, Security, Cause);
    CloseHandle(Object);
    if (!Read) return false;
    // A volume that keeps no permissions (FAT) answers with a made-up descriptor.
    DWORD Flags = 0;
    const std::string Root = VolumeRoot(Name);
    if (!Root.empty() && GetVolumeInformationA(Root.c_str(), nullptr, 0, nullptr, nullptr, &Flags, nullptr, 0))
        Security.Kept = (Flags & FS_PERSISTENT_ACLS) != 0;
    return true;
}
