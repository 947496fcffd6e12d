// The security descriptor of a private folder, for the folder's creation and
// for the checks that read it back.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// A well-known SID from the NT authority, freed with the object.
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

// A protected list (nothing inherited from the folder above) that allows the
// running account alone, or, for the local system account, that account and
// the Administrators group; inherited by what is made inside.
class TPrivateSecurity {
public:
    TPrivateSecurity();
    ~TPrivateSecurity();
    TPrivateSecurity(const TPrivateSecurity&) = delete;
    TPrivateSecurity& operator=(const TPrivateSecurity&) = delete;

    // nullptr when it could not be made; Cause() then says why.
    SECURITY_ATTRIBUTES* Attributes() { return FReady ? &FAttributes : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() { return FReady ? &FDescriptor : nullptr; }
    const std::string& Cause() const { return FCause; }

private:
    std::vector<BYTE> FUserBuffer;
    std::unique_ptr<TSid> FSystem;
    std::unique_ptr<TSid> FAdministrators;
    std::vector<BYTE> FAcl;
    SECURITY_DESCRIPTOR FDescriptor{};
    SECURITY_ATTRIBUTES FAttributes{};
    bool FReady = false;
    std::string FCause;
};
