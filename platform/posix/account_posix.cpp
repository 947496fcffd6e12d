/*
 * Answers what rights the process has from one shared record; with none set, effective user id 0
 * means administrator.
 */
#include <unistd.h>

#include "platform/account.h"
#include "platform/posix/machine_record.h"

namespace posix {
namespace {

const TAccountRecord*& CurrentAccount() {
    static const TAccountRecord* Record = nullptr;
    return Record;
}

}  // namespace

// Only the pointer is kept, so the record must outlive its use; null brings back the defaults.
void SetAccountRecord(const TAccountRecord* Record) { CurrentAccount() = Record; }

}  // namespace posix

bool RunningAsAdministrator() {
    if (posix::CurrentAccount()) return posix::CurrentAccount()->Administrator;
    return geteuid() == 0;
}

bool RunningElevated() { return RunningAsAdministrator(); }

bool RunningAsLocalSystem() { return posix::CurrentAccount() && posix::CurrentAccount()->LocalSystem; }

bool OnInteractiveDesktop() { return !(posix::CurrentAccount() && posix::CurrentAccount()->NoDesktop); }
