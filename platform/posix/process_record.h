// The machine's processes as a test stands them in: which run a program
// file, in which session and as whom, and how each answers when asked to
// close. While a record is installed, the posix backend's TProgramProcesses
// finds, closes, ends and starts only what the record holds, and notes what
// it was asked; without one, it works on the host's real processes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace posix {

struct TProcessRecord {
    enum TAnswer {
        paCloses,   // saves and goes when asked
        paRefuses,  // says no (a person with unsaved work, a program that will not)
        paHangs,    // never answers
        paUnseen,   // has no window this process can reach: it cannot be asked
        paSaves,    // agrees, and when told to end saves for longer than the wait: it goes late
        paPrompts,  // asks its person whether to save, and the question is still open when the time is up
    };
    struct TProcess {
        std::string Program;  // its program file (a system path)
        uint32_t Id = 0;
        uint32_t Session = 1;
        std::string User = "MAQUINA\\ana";
        bool LocalSystem = false;
        TAnswer Answer = paCloses;
        std::string Arguments;  // what it was started with, after its program's name
        std::string Folder;     // its working folder ("" : not known)
        // Runs as it goes, by closing or by force (lets go of its file, saves).
        std::function<void()> OnGone;
    };
    std::vector<TProcess> Running;  // given by the test; kept current as they go and start

    // What was asked.
    std::vector<uint32_t> Asked;   // told to close, in that order
    std::vector<uint32_t> Ended;   // ended by force
    std::vector<uint32_t> CalledOff;  // asked, then told the close is off
    struct TStart {
        std::string Program;
        std::string Folder;
        uint32_t Session = 0;
        std::string User;
        bool LocalSystem = false;
        std::string Arguments;
        uint32_t Id = 0;  // the new process
    };
    std::vector<TStart> Starts;
    // Given by the test: a start fails with this cause (empty: starts succeed).
    std::string StartFailure;
    // Runs at each start that succeeds, with the process it made (already running).
    std::function<void(TProcess&)> OnStart;
};

// Installs Record (nullptr: back to the host's processes); the caller keeps it alive.
void SetProcessRecord(TProcessRecord* Record);

}  // namespace posix
