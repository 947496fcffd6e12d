// The security model on the host: an account is a user id, a descriptor is
// the owner and the mode bits. Users and groups are named as Samba names
// them (S-1-22-1-uid, S-1-22-2-gid); root, the host's administrator, is the
// Administrators group, and "others" are everyone.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/account.h"
#include "platform/posix/posix_io.h"
#include "platform/security.h"

namespace {

std::string AccountOf(uid_t Uid) {
    if (Uid == geteuid()) return RunningAccountSid();
    if (Uid == 0) return WellKnownSid::Administrators;
    return "S-1-22-1-" + std::to_string(Uid);
}

std::string GroupOf(gid_t Gid) {
    if (Gid == 0) return WellKnownSid::Administrators;
    return "S-1-22-2-" + std::to_string(Gid);
}

// The rights three mode bits give. Write on a folder lets one make entries
// in it and change the folder itself, remove or rename anyone's; a sticky
// folder only lets one add one's own, as a drive's root lets users make
// their folders and nothing else.
uint32_t RightsOf(mode_t Bits, bool Folder, bool Sticky) {
    uint32_t Mask = 0;
    if (Bits & 4) Mask |= 0x120089;
    if (Bits & 2)
        Mask |= Folder ? (Sticky ? FileRight::AddSubfolder
                                 : FileRight::AddFile | FileRight::AddSubfolder | 0x110 | FileRight::DeleteChild)
                       : 0x120116;
    if (Bits & 1) Mask |= 0x1200A0;
    return Mask;
}

}  // namespace

namespace posix {

// The descriptor's entries for the object itself, read as the host reads a
// mode: the owner's as the owner's bits, the users' and everyone's as the
// others' bits. The local system account and the Administrators group are
// root here, whom no bit stops; the group's bits give nothing.
mode_t SecurityMode(const TSecurity& Security) {
    TObjectSecurity Read;
    if (!ParseSecurityText(Security.Text, Read)) return 0700;
    auto Bits = [](uint32_t Mask) -> mode_t {
        const bool All = (Mask & FileRight::GenericAll) != 0;
        return static_cast<mode_t>(((All || (Mask & (0x1u | 0x80000000u))) ? 4 : 0) |
                                   ((All || (Mask & (FileRight::AddFile | FileRight::GenericWrite))) ? 2 : 0) |
                                   ((All || (Mask & (0x20u | 0x20000000u))) ? 1 : 0));
    };
    mode_t Mode = 0;
    for (const TAce& Ace : Read.List) {
        if (!Ace.Allows || (Ace.Flags & AceFlag::InheritOnly)) continue;
        if (Ace.Sid == Read.Owner)
            Mode |= Bits(Ace.Mask) << 6;
        else if (Ace.Sid == WellKnownSid::Users || Ace.Sid == WellKnownSid::Everyone ||
                 Ace.Sid == WellKnownSid::AuthenticatedUsers)
            Mode |= Bits(Ace.Mask);
    }
    return Mode;
}

bool SecurityOwner(const TSecurity& Security, uid_t& Owner) {
    TObjectSecurity Read;
    if (!ParseSecurityText(Security.Text, Read)) return false;
    if (Read.Owner == WellKnownSid::Administrators || Read.Owner == WellKnownSid::LocalSystem) {
        Owner = 0;
        return true;
    }
    const std::string User = "S-1-22-1-";
    if (Read.Owner.compare(0, User.size(), User) != 0) return false;
    char* End = nullptr;
    const unsigned long Id = std::strtoul(Read.Owner.c_str() + User.size(), &End, 10);
    if (End == nullptr || *End != 0 || End == Read.Owner.c_str() + User.size()) return false;
    Owner = static_cast<uid_t>(Id);
    return true;
}

}  // namespace posix

std::string RunningAccountSid() {
    if (RunningAsLocalSystem()) return WellKnownSid::LocalSystem;
    return "S-1-22-1-" + std::to_string(geteuid());
}

namespace posix {

void SecurityOfStatus(const struct stat& St, TObjectSecurity& Security) {
    Security = TObjectSecurity();
    Security.Owner = AccountOf(St.st_uid);
    // A link's own bits mean nothing: who may replace it is who may change its folder.
    if (S_ISLNK(St.st_mode)) {
        Security.List.push_back({true, 0, 0x1F01FF, Security.Owner});
        return;
    }
    const bool Folder = S_ISDIR(St.st_mode);
    const bool Sticky = (St.st_mode & S_ISVTX) != 0;
    const struct {
        mode_t Bits;
        std::string Sid;
    } Classes[] = {{(St.st_mode >> 6) & 7, Security.Owner},
                   {(St.st_mode >> 3) & 7, GroupOf(St.st_gid)},
                   {St.st_mode & 7, WellKnownSid::Everyone}};
    for (const auto& Class : Classes)
        if (uint32_t Mask = RightsOf(Class.Bits, Folder, Sticky)) Security.List.push_back({true, 0, Mask, Class.Sid});
}

}  // namespace posix

bool ReadSecurity(const std::string& Name, TObjectSecurity& Security, std::string& Cause) {
    const std::string Host = posix::HostPath(Name);
    struct stat St;
    if (lstat(Host.c_str(), &St) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    posix::SecurityOfStatus(St, Security);
    return true;
}

bool CreateSecuredDir(const std::string& Name, const TSecurity& Security, std::string& Cause) {
    if (Name.empty()) {
        Cause = posix::CauseText(ENOENT);
        return false;
    }
    const std::string Host = posix::HostPath(Name);
    const mode_t Mode = posix::SecurityMode(Security);
    // mkdir fails on anything at the name, a link included, and never follows one.
    if (posix::Syscalls().Mkdir(Host.c_str(), Mode) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    posix::NoteNewFolder(Host);
    // The mask can only take bits away; the folder, opened as itself, gets the ones wanted.
    const int Made = open(Host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Made < 0 || fchmod(Made, Mode) != 0) {
        Cause = posix::CauseText(errno);
        if (Made >= 0) close(Made);
        rmdir(Host.c_str());
        return false;
    }
    close(Made);
    return true;
}
