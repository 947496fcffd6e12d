// POSIX backend internals shared by its files, and what tests of the backend
// may reach: the drive mapping, the replaceable system-call table used for
// fault injection, the scripted dialogs and the message hook.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/security.h"

namespace posix {

// Every system call the backend makes on files goes through this table, so a
// test can make a disk fill up, a read come back short or a folder refuse creation.
struct TSyscalls {
    int (*Open)(const char* Path, int Flags, mode_t Mode);
    ssize_t (*Read)(int Fd, void* Buffer, size_t Count);
    ssize_t (*Write)(int Fd, const void* Buffer, size_t Count);
    int (*Close)(int Fd);
    off_t (*Lseek)(int Fd, off_t Offset, int Whence);
    int (*Fstat)(int Fd, struct stat* St);
    int (*Stat)(const char* Path, struct stat* St);
    int (*Mkdir)(const char* Path, mode_t Mode);
    int (*Futimens)(int Fd, const struct timespec Times[2]);
    int (*Rename)(const char* From, const char* To);
    int (*Unlink)(const char* Path);
    int (*RenameNoReplace)(const char* From, const char* To);  // fails when To exists
    // The same relative to a folder held open (TFolderHandle).
    int (*OpenAt)(int Dir, const char* Name, int Flags, mode_t Mode);
    int (*MkdirAt)(int Dir, const char* Name, mode_t Mode);
    int (*RenameAt)(int FromDir, const char* From, int ToDir, const char* To, bool Replace);
    int (*UnlinkAt)(int Dir, const char* Name, int Flags);
};
TSyscalls& Syscalls();
// The table as the backend starts with it, for tests to restore.
const TSyscalls& RealSyscalls();

// Drive letters map to host folders. Unmapped drives map to "drive_<letter>"
// in the current folder, the way a compatibility layer keeps its drives; a
// path that starts with "\" or "/" is a path from the host's root.
void SetDriveRoot(char Drive, const std::string& HostFolder);
void ClearDriveRoots();

// fsync, unless flushes are turned off. Tests whose folders are thrown away
// turn them off: a step cut short in a test shows nothing that waiting for
// the disk would, and hundreds of installs would wait on it.
int SyncToDisk(int Fd);
void SetDiskFlushes(bool Wait);
// The host folder that SystemPath's drive maps to ("/" for a path from the
// host's root, the current folder for a relative one), and where the names
// below it start in SystemPath.
std::string DriveHostRoot(const std::string& SystemPath, std::size_t& Rest);
// The host path (UTF-8) of a system path (code page 1252), each component
// matched case-insensitively when the exact name is absent.
std::string HostPath(const std::string& SystemPath);
// What HostPath learned about the last name on its way, so that a caller who
// needs the entry's status does not ask the file system a second time.
struct TLookup {
    enum TKind { lkUnknown, lkAbsent, lkFound } Kind = lkUnknown;
    struct stat Status;  // of the entry, links followed, when lkFound
};
std::string HostPath(const std::string& SystemPath, TLookup& Lookup);

// Keeps the backend's knowledge of a folder's names current after it made
// HostPath there itself, or took it away; a new folder is known to be empty.
void NoteNewEntry(const std::string& HostPath);
void NoteGoneEntry(const std::string& HostPath);
void NoteRenamedEntry(const std::string& HostFrom, const std::string& HostTo);
void NoteNewFolder(const std::string& HostPath);

// The host path of Name in the folder held open as Dir, for a test's fault
// to tell which file a call is about.
std::string FdPath(int Dir, const char* Name);

// The owner and list that stand for an object's status (ReadSecurity's reading).
void SecurityOfStatus(const struct stat& Status, TObjectSecurity& Security);

// The mode bits that stand on the host for a descriptor of the security model.
mode_t SecurityMode(const TSecurity& Security);
// The user id that stands for the descriptor's owner (root for the local
// system account and the Administrators group); false when it names none.
bool SecurityOwner(const TSecurity& Security, uid_t& Owner);

// The host's error number in plain words, or "" for one without a text.
std::string CauseText(int Error);

// DOS stamps in local time.
int32_t DosStampFromTime(time_t Time);
bool TimeFromDosStamp(int32_t Stamp, time_t& Time);

// Scripted dialogs. While a script is installed, every dialog is recorded and
// answered from it; without one, the console answers (and a missing terminal cancels).
struct TDialogShown {
    enum TKind { dkMessage, dkInput } Kind;
    std::string Caption;
    std::string Text;  // the message, or the input box's prompt
    TMsgDlgButtons Buttons;
    std::string Value;  // the input box's initial value
};
struct TDialogAnswer {
    TModalResult Result = mrOk;
    std::string Value;  // what the user leaves in an input box on OK
};
struct TDialogScript {
    std::deque<TDialogAnswer> Answers;  // an exhausted script answers Cancel
    std::vector<TDialogShown> Shown;
    // Runs as each dialog is shown, before its answer is taken (may queue one).
    std::function<void(const TDialogShown&)> OnShow;
};
// Installs Script (nullptr: back to the console); the caller keeps it alive.
void SetDialogScript(TDialogScript* Script);

// Runs at every ProcessMessages, standing in for the window's own messages.
void SetMessageHook(std::function<void()> Hook);

// What QuietSystemErrorBoxes last set.
bool SystemErrorBoxesQuiet();

}  // namespace posix
