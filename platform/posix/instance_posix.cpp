// The claim is an exclusive lock on a file of the machine's temporary folder,
// the same for every account; the system drops the lock when the holder ends
// however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/instance.h"

TInstanceClaim::TInstanceClaim(const std::string& Name) : FHandle(-1), FHeld(false) {
    const std::string Path = "/tmp/" + Name + ".lock";
    // Every account may take it; one that cannot even open it is not alone.
    const mode_t Mask = umask(0);
    int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    umask(Mask);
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
