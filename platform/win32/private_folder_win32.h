// The security descriptor of a private folder, for the folder's creation and
// for the checks that read it back.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/sid_win32.h"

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
