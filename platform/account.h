// Who the installer runs as, which decides where it may write: the machine's
// registry wants administrator rights, and the local system account (what
// deployment tools and services run as) has a start-up folder of its own
// where nothing a person logs on to ever starts.
#pragma once

// Whether the process holds administrator rights now (elevated, where the
// system separates them from the person's plain rights).
bool RunningAsAdministrator();
// Whether the process runs with an elevated token (an administrator's full
// rights, or those of an account the system gives more than a person's plain
// rights), or as an administrator where the system does not separate them.
bool RunningElevated();
// Whether the process runs as the local system account.
bool RunningAsLocalSystem();
// Whether the process runs on a desktop a person sees: not where services,
// the local system account's scheduled tasks and remote runs are put.
bool OnInteractiveDesktop();
