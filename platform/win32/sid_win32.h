// A well-known SID of the NT authority, freed with the object.
#pragma once

#include <windows.h>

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
