// Which targets a restore into a folder may write: a stored name must never
// place a file outside that folder nor reach a device instead of a file.
#pragma once

#include <string>

// True when Relative, the part of a target that a restore appends to its
// folder, stays inside that folder and names an ordinary file. With FullPath
// the part holds folders too; otherwise it is a bare file name.
bool IsSafeRelativeTarget(const std::string& Relative, bool FullPath);

// True when Name, a stored name restored to itself (no destination folder),
// stays below its drive's folder: a drive, ":\", then folders and a file
// that IsSafeRelativeTarget accepts. A name without a folder part is left to
// the caller, which fails on it.
bool IsSafeStoredTarget(const std::string& Name);

// Whether Component names one of the system's devices (CON, NUL, COM1, ...),
// whatever extension follows: such a name opens the device, not a file.
bool IsReservedDevice(const std::string& Component);
