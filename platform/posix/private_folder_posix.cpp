// The private folder on the host: mkdir makes it new or fails, mode 0700.
#include <errno.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/messages.h"
#include "platform/posix/posix_io.h"
#include "platform/private_folder.h"

void RandomBytes(unsigned char* Buffer, unsigned Count) {
    std::size_t Done = 0;
    while (Done < Count) {
        ssize_t Got = getrandom(Buffer + Done, Count - Done, 0);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) throw Exception(PlatformText::CannotCreateDir, posix::CauseText(errno));
        Done += static_cast<std::size_t>(Got);
    }
}

bool CreatePrivateDir(const std::string& Name, std::string& Cause) {
    if (Name.empty()) {
        Cause = posix::CauseText(ENOENT);
        return false;
    }
    std::string Host = posix::HostPath(Name);
    // mkdir fails on anything at the name, a link included, and never follows one.
    if (posix::Syscalls().Mkdir(Host.c_str(), 0700) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    posix::NoteNewFolder(Host);
    // The mask can only take bits away; this makes sure of the ones wanted.
    if (chmod(Host.c_str(), 0700) != 0) {
        Cause = posix::CauseText(errno);
        rmdir(Host.c_str());
        return false;
    }
    return true;
}
