// The close-and-restart rule: a server that ran before a run runs after it,
// whatever the outcome, unless the run removed the installation; a server
// that did not run is started by nothing here (only a fresh install or an
// upgrade starts it, as it always did); never two.
//
// A run that must replace or remove the server while it runs refuses
// (exit code 3) unless /CLOSESERVER asks it to close the server first, and
// then only once every check that can refuse the run has passed: every
// process that runs the installed server, in any session, is written in the
// record (so that the run that finishes a cut one starts it again), asked to
// close and waited for (/CLOSETIMEOUT, 30 s); one that agreed and was told to
// end is waited for until it has gone, never cut short. Only
// /FORCECLOSESERVER ends one that refuses or does not answer. One that stays
// ends the run as a refusal with nothing changed, naming it; the others hear
// that the close is off. Once the run is over every server that was closed
// (by it, or by a run cut short that it finished) is started again, in its
// session, as its account, with its arguments and in its working folder,
// from the program the run left there and only when its bytes are the ones
// meant to be there and no server of that account runs there already; never
// as the local system account, where it would run with more rights than any
// of its users.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/outcome.h"
#include "platform/program_processes.h"

class TFolderHandle;
struct TRecordStep;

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

    // Whether the run may go on with the server of Folder as it is: true when
    // it does not run, or runs and /CLOSESERVER will close it (later, with
    // Free). False with Refusal and Kind when it must refuse now, nothing
    // closed: the server runs without /CLOSESERVER (ocServerRunning), or its
    // program is held by another program that does not run it (ocFailed).
    bool Check(const TFolderHandle& Folder, std::string& Refusal, TOutcomeKind& Kind);
    // Makes sure the server of Folder does not run: closes every process of
    // it (with /CLOSESERVER), each named to Recording before any is asked.
    // True when none runs any more; false with Refusal and Kind as Check's.
    bool Free(const TFolderHandle& Folder, std::string& Refusal, TOutcomeKind& Kind,
              const std::function<void(const TProgramProcess& Process)>& Recording);

    // The servers a run cut short closed (the skServer steps of its record,
    // in the installation folder FolderPath, whose program's sum was Sum when
    // it was finished): started again with this run's.
    void Adopt(const std::string& FolderPath, const std::vector<TRecordStep>& Servers, const std::string& Sum);
    // Every server this run is to start again, adopted ones included.
    const std::vector<TProgramProcess>& Closed() const { return FClosed; }
    // The record's step for a server: its working folder relative to the
    // installation folder FolderPath (the folder itself when it lies elsewhere).
    static TRecordStep StepOf(const TProgramProcess& Process, const std::string& FolderPath);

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
    // Servers a run cut short closed: their folder and the sum they are started from.
    std::string FAdoptedFolder;
    std::string FAdoptedSum;
};
