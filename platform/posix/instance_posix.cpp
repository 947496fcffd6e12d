// The claim is an exclusive lock on a file, which the system drops when the
// holder ends however it ends. Only the accounts that may hold it can make or
// keep that file, so that no other account can keep every run out:
//   - root's runs lock a file of a folder only root may write
//     (/run/quorvex-setup), which a run made 0755 and checks is still so;
//   - any other account's runs lock a file of its own: in its runtime folder
//     ($XDG_RUNTIME_DIR, when that is its own and closed to others), else
//     /tmp/<name>.<uid>.lock.
// The file is opened without following a link and taken only when it is a
// plain file with no other name, owned by the account that claims.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/instance.h"
#include "platform/posix/machine_record.h"

namespace {

std::string& ClaimRoot() {
    static std::string Root = "/run";
    return Root;
}

// A folder that the account Owner alone may write, or -1.
int OwnFolder(const std::string& Path, uid_t Owner) {
    const int Dir = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Dir < 0) return -1;
    struct stat St;
    if (fstat(Dir, &St) == 0 && St.st_uid == Owner && (St.st_mode & 022) == 0) return Dir;
    close(Dir);
    return -1;
}

// Opens the claim's file Name in the folder Dir; -1 unless it is a plain
// file with one name, owned by Owner.
int OwnFile(int Dir, const std::string& Name, uid_t Owner) {
    const int Fd = openat(Dir, Name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (Fd < 0) return -1;
    struct stat St;
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_nlink == 1 && St.st_uid == Owner) return Fd;
    close(Fd);
    return -1;
}

}  // namespace

void posix::SetClaimRoot(const std::string& HostFolder) { ClaimRoot() = HostFolder.empty() ? "/run" : HostFolder; }

TInstanceClaim::TInstanceClaim(const std::string& Name) : FHandle(-1), FHeld(false) {
    const uid_t Self = geteuid();
    int Dir = -1;
    std::string File = Name + ".lock";
    if (Self == 0) {
        const std::string Folder = ClaimRoot() + "/quorvex-setup";
        if (mkdir(Folder.c_str(), 0755) != 0 && errno != EEXIST) return;
        Dir = OwnFolder(Folder, 0);
    } else {
        const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
        if (Runtime != nullptr && *Runtime == '/') Dir = OwnFolder(Runtime, Self);
        if (Dir < 0) {
            Dir = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            File = Name + "." + std::to_string(Self) + ".lock";
        }
    }
    // A claim whose file is not the account's own cannot be sure it is alone.
    if (Dir < 0) return;
    const int Fd = OwnFile(Dir, File, Self);
    close(Dir);
    if (Fd < 0) return;
    FHandle = Fd;
    FHeld = flock(Fd, LOCK_EX | LOCK_NB) == 0;
}

TInstanceClaim::~TInstanceClaim() { Release(); }

void TInstanceClaim::Release() {
    if (FHandle >= 0) close(static_cast<int>(FHandle));
    FHandle = -1;
    FHeld = false;
}

// The posix form is headless: there is no window to bring forward.
bool BringToFront(const std::string&) { return false; }
