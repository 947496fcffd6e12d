// The close-and-restart rule: a run that must replace or remove the server
// while it runs refuses (exit code 3), unless /CLOSESERVER asks it to close
// the server first. Then every process that runs the installed server, in
// any session, is asked to close and waited for (/CLOSETIMEOUT, 30 s); only
// /FORCECLOSESERVER ends one that will not go. One that stays ends the run
// as a refusal with nothing changed, naming the process, its session and
// its account. Once the run is over (installed, or taken back), every
// server that was closed is started again, in its session and as its
// account, from the program the run left there and only when its bytes are
// the ones meant to be there; never as the local system account, where it
// would run with more rights than any of its users.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_processes.h"

class TFolderHandle;

struct TServerCloseSettings {
    bool Close = false;       // /CLOSESERVER
    unsigned Seconds = 30;    // /CLOSETIMEOUT
    bool Force = false;       // /FORCECLOSESERVER
};

class TServerClose {
public:
    TServerClose(TServerCloseSettings Settings, std::function<void(const std::string& Line)> Log);
    ~TServerClose();
    TServerClose(const TServerClose&) = delete;
    TServerClose& operator=(const TServerClose&) = delete;

    // Whether the program Name of Folder runs: held open by a process, or run
    // by one in any session the system lets this run see.
    static bool Running(const TFolderHandle& Folder, const std::string& Name);

    // Makes sure the server of Folder does not run. True when it did not, or
    // /CLOSESERVER closed every process of it. False with Refusal (what the
    // person is told) when it runs on: without /CLOSESERVER the refusal of
    // old; else the processes that stayed are named, and those that did go
    // are started again by StartAgain all the same.
    bool Free(const TFolderHandle& Folder, std::string& Refusal);

    // Once the run has ended: starts again each server that was closed, from
    // the server's program in Folder (nullptr: the folder is gone), when its
    // SHA-256 is Expected ("" for the one it had when it was closed).
    void StartAgain(const TFolderHandle* Folder, const std::string& Expected);
    // Once a removal has taken the server away: says that none comes back.
    void Removed();
    // Whether a server was closed (and so is this run's to start again, not
    // the usual start's).
    bool AnyClosed() const { return !FClosed.empty(); }
    // The sum the server's program had when the servers were closed.
    const std::string& SumBefore() const { return FSumBefore; }

    // How a process is named in messages and the log.
    static std::string Describe(const TProgramProcess& Process);

private:
    void Log(const char* Pattern, const std::string& Arg);

    TServerCloseSettings FSettings;
    std::function<void(const std::string&)> FLog;
    std::unique_ptr<TProgramProcesses> FProcesses;
    std::vector<TProgramProcess> FClosed;  // closed or ended: each to be started again
    std::string FFolder;                   // where they ran from (with its final "\")
    std::string FSumBefore;
};
