// The claim is an exclusive lock on a file of the user's own in the runtime
// folder; the system drops the lock when the holder ends however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/instance.h"

TInstanceClaim::TInstanceClaim(const std::string& Name) : FHandle(-1), FHeld(false) {
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string Folder = Runtime != nullptr && *Runtime != '\0' ? Runtime : "/tmp";
    std::string Path = Folder + "/" + Name + "-" + std::to_string(getuid()) + ".lock";
    int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0) return;
    FHandle = Fd;
    FHeld = flock(Fd, LOCK_EX | LOCK_NB) == 0;
}

TInstanceClaim::~TInstanceClaim() {
    if (FHandle >= 0) close(static_cast<int>(FHandle));
}

// The posix form is headless: there is no window to bring forward.
bool BringToFront(const std::string&) { return false; }
