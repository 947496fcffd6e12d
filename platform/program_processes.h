// The processes that run one program file, in whatever session and as
// whatever account they run: finding them, asking them to close the way the
// system asks programs to close for an update, waiting for them, ending the
// ones that will not go, and starting the program again as each one ran.
// The installer decides when; this service knows how.
//
// Windows: the Restart Manager (rstrtmgr.dll, loaded at run time) where the
// system has one that sees every process the service finds by itself, else
// the service's own way, with the same messages (the end-session query and
// end with the close-application flag, then a close) sent to each process's
// top-level windows. Elsewhere: the termination signal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TProgramProcess {
    uint32_t Id = 0;
    uint32_t Session = 0;
    // The account, as the system names it ("MAQUINA\ana"); empty when it could not be read.
    std::string User;
    // Runs as the local system account.
    bool LocalSystem = false;
    // What it was started with: its arguments (the command line after the
    // program's own name, as data) and its working folder (a whole path; ""
    // when it could not be read). A start again gives it both back.
    std::string Arguments;
    std::string Folder;
};

// How the processes were asked to close.
enum TCloseWay {
    cwNone,            // nothing was asked (none was found)
    cwRestartManager,  // the system's Restart Manager
    cwMessages,        // the end-session messages, sent by this service to each process's windows
    cwSignals,         // the termination signal
};

struct TCloseResult {
    std::vector<TProgramProcess> Closed;   // went when asked
    std::vector<TProgramProcess> Ended;    // did not, and were ended (force only)
    std::vector<TProgramProcess> Stayed;   // would not go, or could not be asked, and still run
    // Of Stayed, those that could not be asked at all (no window this run can
    // reach): they did not refuse, nobody asked them.
    std::vector<TProgramProcess> Unasked;
    // Of Closed, those that agreed and were told to end, and were still
    // saving when the time was up: waited for until they went (an agreed end
    // cannot be called off, and is never cut short, not even by force).
    std::vector<TProgramProcess> Late;
    // A process found that is none of these was not asked to go after all
    // (another refused first) and runs as before.
};

class TProgramProcesses {
public:
    // The program file Program (a whole system path).
    explicit TProgramProcesses(std::string Program);
    ~TProgramProcesses();
    TProgramProcesses(const TProgramProcesses&) = delete;
    TProgramProcesses& operator=(const TProgramProcesses&) = delete;

    const std::string& Program() const { return FProgram; }

    // Looks for the processes that run the program now, in every session the
    // system lets this process see; each is held from here on (its id is
    // never taken for another's) with what starting it again needs.
    const std::vector<TProgramProcess>& Find();
    const std::vector<TProgramProcess>& Found() const;

    // Asks every process found to close, all of them before any is told to
    // go: when one refuses (or cannot be asked, or does not answer), the
    // others are told the close is off and none goes, unless Force. Waits
    // until they have gone or Seconds have passed; with Force, ends those
    // still there.
    TCloseResult Close(unsigned Seconds, bool Force);
    TCloseWay Way() const;

    // Starts the program as Process ran: in its session, as its account,
    // with the rights its process had, with its arguments, in its working
    // folder (Folder when it has none). A process this object found is
    // started with its own token; one known only from a record (a run cut
    // short closed it) with the token of a process of that account in that
    // session, or as this process when that is the same account and session.
    // Started is the new process's id. False, with Cause in plain words,
    // when it could not. Whether it may is the caller's decision.
    bool StartAs(const TProgramProcess& Process, const std::string& Folder, std::string& Cause, uint32_t& Started);

    struct TImpl;

private:
    std::string FProgram;
    std::unique_ptr<TImpl> FImpl;
};
