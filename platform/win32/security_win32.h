// A descriptor of the security model as the system takes it: converted from
// its text once, freed with the object.
#pragma once

#include <windows.h>

#include <string>

class TSystemDescriptor {
public:
    explicit TSystemDescriptor(const std::string& Text);
    ~TSystemDescriptor();
    TSystemDescriptor(const TSystemDescriptor&) = delete;
    TSystemDescriptor& operator=(const TSystemDescriptor&) = delete;

    // nullptr when the text could not be converted; Cause() then says why.
    SECURITY_ATTRIBUTES* Attributes() { return FDescriptor ? &FAttributes : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() const { return FDescriptor; }
    const std::string& Cause() const { return FCause; }

private:
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    SECURITY_ATTRIBUTES FAttributes{};
    std::string FCause;
};

// Gives the object open as Handle (with WRITE_DAC and WRITE_OWNER) the
// descriptor's owner and list, as they stand: nothing is handed on to what
// is inside. False when the system refused; Cause then says why.
bool SetObjectSecurity(HANDLE Handle, const std::string& Text, std::string& Cause);

struct TObjectSecurity;
// Reads the owner and list of the object open as Handle (with READ_CONTROL);
// whether its volume keeps them at all is the caller's to tell. False when
// they cannot be read; Cause then says why.
bool ReadHandleSecurity(HANDLE Handle, TObjectSecurity& Security, std::string& Cause);
