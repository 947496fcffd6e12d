// A folder of this run's own: made new under a name nobody can guess, and
// open to the account running the program alone, so that what is put there
// after a check is still what was checked when it is used.
#pragma once

#include <string>

// Count bytes from the system's random source, as lower-case hex digits.
// Raises Exception when the system gives none.
std::string RandomHex(unsigned Count);
// The backend's part of it: fills Buffer from the system's random source.
void RandomBytes(unsigned char* Buffer, unsigned Count);

// Makes the folder Name, which must not exist in any form (a file, a folder,
// or a link, even one that leads nowhere: then false). Only the account that
// runs the program may open it: on Windows its security descriptor names that
// account alone (the local system account and the Administrators group when
// the program runs as the local system account) and takes nothing from the
// folder above it; elsewhere its mode is 0700. False when it could not be
// made so; Cause then says why in plain words.
bool CreatePrivateDir(const std::string& Name, std::string& Cause);
