// The processes of a program on Linux: found through /proc by the file their
// program is (device and inode, whatever path started them), asked to close
// with the termination signal, ended with the kill signal, and started again
// as their user. A test's record stands in for the machine's processes.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cp1252.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/process_record.h"
#include "platform/program_processes.h"

// Handed to posix_spawn in StartAs, so a program started under the same account inherits this
// process's environment; execv in the forked child passes it on by itself.
extern char** environ;

namespace posix {
namespace {

// Returns the pointer by reference so that SetProcessRecord can assign through it. Find, Close and
// StartAs each look at it afresh, so the same record, or none, has to stay installed from Find on:
// entries held from a record carry no start time by which a real process could be told.
TProcessRecord*& CurrentRecord() {
    static TProcessRecord* Record = nullptr;
    return Record;
}

// Compares byte by byte after lowering case and does nothing else to the paths: "C:\App\x.exe"
// matches "c:\app\X.EXE", but the same path written with "/" does not.
bool SameSystemPath(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

// A process's start time (clock ticks since boot), which tells it from a
// later process given the same id; 0 when it is gone.
unsigned long long StartTime(pid_t Pid) {
    // For a process that is gone the file does not open, the text stays empty, and the missing ")"
    // below gives 0.
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(In)), {});
    // The name in parentheses may hold anything; the fields follow the last ")".
    const std::string::size_type Close = Text.rfind(')');
    if (Close == std::string::npos) return 0;
    // Skipping ") " leaves the state letter first; it is the third field of the line.
    std::istringstream Fields(Text.substr(Close + 2));
    std::string Field;
    char State = 0;
    Fields >> State;
    // A process that has ended but not been waited for is gone all the same.
    if (State == 'Z' || State == 'X') return 0;
    // The state was field 3, so counting goes on at 4, and field 22 is the start time. A line that
    // ends early falls through to 0.
    for (int I = 4; I <= 22 && Fields >> Field; ++I)
        if (I == 22) return std::strtoull(Field.c_str(), nullptr, 10);
    return 0;
}

// What a process was started with after its program's name, as one line
// (each argument quoted where it holds a space).
std::string ArgumentsOf(const std::string& Base) {
    // Each word in cmdline ends with a NUL. "prog", "-a" and "my file" come out as -a "my file":
    // the search starts at the first NUL, which skips the program's name, and stops at the NUL
    // that ends the text.
    std::ifstream In(Base + "/cmdline");
    std::string Text((std::istreambuf_iterator<char>(In)), {});
    std::string Line, Native;
    std::string::size_type At = Text.find('\0');
    while (At != std::string::npos && At + 1 < Text.size()) {
        const std::string::size_type End = Text.find('\0', At + 1);
        const std::string Word = Text.substr(At + 1, End == std::string::npos ? std::string::npos : End - At - 1);
        // One word that fails to convert empties the whole result, so a command line with a word
        // missing is never handed on.
        if (!Utf8ToCp1252(Word, Native)) return std::string();
        if (!Line.empty()) Line += ' ';
        // StartAs splits the line again by the same convention, so the quoting here and the
        // splitting there must change together.
        Line += Native.find(' ') == std::string::npos ? Native : "\"" + Native + "\"";
        At = End;
    }
    return Line;
}

// Falls back to the number in decimal when the account has no entry or its name does not convert,
// so user 1000 without an entry is "1000". StartAs compares names made here, so both sides take
// the same form.
std::string UserName(uid_t Uid) {
    struct passwd Entry, *Found = nullptr;
    char Buffer[4096];
    std::string Name;
    if (getpwuid_r(Uid, &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found != nullptr &&
        Utf8ToCp1252(Found->pw_name, Name))
        return Name;
    return std::to_string(Uid);
}

}  // namespace

void SetProcessRecord(TProcessRecord* Record) { CurrentRecord() = Record; }

}  // namespace posix

using posix::CurrentRecord;

// Held is the working list, with what is needed to recognise a process and restart it; Found is
// the copy of its public part that callers see. Find alone fills both, so after Close they still
// list the processes that went, and StartAs can look up their accounts.
struct TProgramProcesses::TImpl {
    struct THeld {
        TProgramProcess Process;
        // Together with the id this names one process for good. Find never keeps a real process
        // with 0 here; entries from a record leave it 0.
        unsigned long long Start = 0;  // real processes
        // The account StartAs gives the program when it starts it again, kept because the process
        // itself may be gone by then.
        uid_t Uid = 0;
        gid_t Gid = 0;
    };
    std::vector<THeld> Held;
    std::vector<TProgramProcess> Found;
    // Stays cwNone until Close runs with something held; a later Find does not reset it.
    TCloseWay Way = cwNone;

    bool Alive(const THeld& H) const {
        if (CurrentRecord()) {
            const auto& R = CurrentRecord()->Running;
            return std::any_of(R.begin(), R.end(), [&](const posix::TProcessRecord::TProcess& P) {
                return P.Id == H.Process.Id;
            });
        }
        // An id given to a new process comes with another start time, and a process that is gone
        // reads as 0, which no held real process has. Either way the held one counts as gone.
        return posix::StartTime(static_cast<pid_t>(H.Process.Id)) == H.Start;
    }
};

TProgramProcesses::TProgramProcesses(std::string Program) : FProgram(std::move(Program)), FImpl(std::make_unique<TImpl>()) {}

TProgramProcesses::~TProgramProcesses() = default;

const std::vector<TProgramProcess>& TProgramProcesses::Found() const { return FImpl->Found; }

TCloseWay TProgramProcesses::Way() const { return FImpl->Way; }

// Starts from nothing on each call and has to run before Close, which works on what was held here.
// The returned reference is to the member list, so the next Find changes what the caller sees
// through it.
const std::vector<TProgramProcess>& TProgramProcesses::Find() {
    FImpl->Held.clear();
    FImpl->Found.clear();
    if (posix::TProcessRecord* Record = CurrentRecord()) {
        for (const auto& P : Record->Running) {
            if (!posix::SameSystemPath(P.Program, FProgram)) continue;
            TImpl::THeld H;
            H.Process = {P.Id, P.Session, P.User, P.LocalSystem, P.Arguments, P.Folder};
            FImpl->Held.push_back(H);
        }
    } else {
        struct stat Program;
        // Links are followed, so the file itself is compared. Processes are matched with the file
        // now at the path: once another file has taken its place, those still running the old one
        // no longer match, so Find belongs before the replacement. With no file there, nothing is
        // found.
        if (stat(posix::HostPath(FProgram).c_str(), &Program) == 0) {
            if (DIR* Proc = opendir("/proc")) {
                while (dirent* Entry = readdir(Proc)) {
                    char* End = nullptr;
                    const long Pid = std::strtol(Entry->d_name, &End, 10);
                    // Entries such as "self" stop strtol before their end and are passed over.
                    // This process is left out too, or Close would signal the caller itself.
                    if (*End != '\0' || Pid <= 0 || Pid == getpid()) continue;
                    const std::string Base = std::string("/proc/") + Entry->d_name;
                    // Status is taken from the /proc entry itself, whose owner and group stand for
                    // the process's account.
                    struct stat Exe, Status;
                    // The file the process runs, whatever name started it.
                    if (stat((Base + "/exe").c_str(), &Exe) != 0 || Exe.st_dev != Program.st_dev ||
                        Exe.st_ino != Program.st_ino || stat(Base.c_str(), &Status) != 0)
                        continue;
                    TImpl::THeld H;
                    H.Start = posix::StartTime(static_cast<pid_t>(Pid));
                    // The process ended between the two looks at it, so there is nothing left to
                    // hold.
                    if (H.Start == 0) continue;
                    H.Uid = Status.st_uid;
                    H.Gid = Status.st_gid;
                    const pid_t Session = getsid(static_cast<pid_t>(Pid));
                    // The session is 0 when getsid fails. The working folder is left empty, which
                    // makes StartAs use the folder its caller passes.
                    H.Process = {static_cast<uint32_t>(Pid), Session < 0 ? 0u : static_cast<uint32_t>(Session),
                                 posix::UserName(Status.st_uid), false, posix::ArgumentsOf(Base), std::string()};
                    FImpl->Held.push_back(H);
                }
                closedir(Proc);
            }
        }
    }
    for (const TImpl::THeld& H : FImpl->Held) FImpl->Found.push_back(H.Process);
    return FImpl->Found;
}

// Acts on what the last Find held and sorts it into the lists of the result; with nothing held it
// returns at once. Without Force nothing is killed. The two branches differ when one process will
// not go: with a record the whole close is called off, while on the host those that ended on
// SIGTERM are reported in Closed and the others in Stayed.
TCloseResult TProgramProcesses::Close(unsigned Seconds, bool Force) {
    TCloseResult Result;
    if (FImpl->Held.empty()) return Result;
    if (posix::TProcessRecord* Record = CurrentRecord()) {
        // The record stands in for a system whose programs answer the question.
        FImpl->Way = cwMessages;
        // Looks the process up by id each time, because erasing from Running invalidates iterators
        // and an OnGone callback may change the list.
        auto Entry = [Record](uint32_t Id) {
            return std::find_if(Record->Running.begin(), Record->Running.end(),
                                [Id](const posix::TProcessRecord::TProcess& P) { return P.Id == Id; });
        };
        using R = posix::TProcessRecord;
        std::vector<TImpl::THeld> Agree, Other;
        for (const TImpl::THeld& H : FImpl->Held) {
            auto It = Entry(H.Process.Id);
            if (It == Record->Running.end()) continue;
            // One with no window to reach is never asked at all.
            if (It->Answer != R::paUnseen) Record->Asked.push_back(H.Process.Id);
            (It->Answer == R::paCloses || It->Answer == R::paSaves ? Agree : Other).push_back(H);
            // Such a program goes into Late and, if the close goes ahead, into Closed as well:
            // with 30 seconds it is in both, with 3600 only in Closed.
            if (It->Answer == R::paSaves && Seconds < 3600) Result.Late.push_back(H.Process);
            if (It->Answer == R::paUnseen) Result.Unasked.push_back(H.Process);
        }
        // One that does not agree stops the close before anything has gone. With one paCloses and
        // one paRefuses, Stayed holds the second, both are in CalledOff, Closed is empty and both
        // keep running.
        if (!Other.empty() && !Force) {
            for (const TImpl::THeld& H : Other) Result.Stayed.push_back(H.Process);
            // Every one asked hears that the close is off, the one whose question is still open too.
            for (const TImpl::THeld& H : FImpl->Held) {
                auto It = Entry(H.Process.Id);
                if (It != Record->Running.end() && It->Answer != R::paUnseen && It->Answer != R::paHangs)
                    Record->CalledOff.push_back(H.Process.Id);
            }
            // Nobody was told to end after all, so nobody is late.
            Result.Late.clear();
            return Result;
        }
        auto Go = [&](const TImpl::THeld& H) {
            auto It = Entry(H.Process.Id);
            if (It == Record->Running.end()) return;
            // Copied first, because the erase destroys the entry that holds it. It runs after the
            // erase, so the callback already sees the list without this process.
            std::function<void()> Gone = It->OnGone;
            Record->Running.erase(It);
            if (Gone) Gone();
        };
        for (const TImpl::THeld& H : Agree) {
            Go(H);
            Result.Closed.push_back(H.Process);
        }
        for (const TImpl::THeld& H : Other) {
            Record->Ended.push_back(H.Process.Id);
            Go(H);
            Result.Ended.push_back(H.Process);
        }
        return Result;
    }

    // A signal asks and tells at once: there is no answer to wait for but the end.
    FImpl->Way = cwSignals;
    // The check comes right before the signal, since the id may have passed to another process
    // since Find. A signal that could not be sent needs no handling here: the process is still
    // alive after the wait and is sorted with those left.
    for (const TImpl::THeld& H : FImpl->Held)
        if (FImpl->Alive(H)) kill(static_cast<pid_t>(H.Process.Id), SIGTERM);
    // Looks before it checks the limit, so even a wait of 0 looks once, and it returns as soon as
    // all are gone. A wait of 5000 makes at most 250 pauses of 20.
    auto WaitAll = [this](unsigned Milliseconds) {
        for (unsigned Waited = 0;; Waited += 20) {
            if (std::none_of(FImpl->Held.begin(), FImpl->Held.end(), [this](const TImpl::THeld& H) { return FImpl->Alive(H); }))
                return;
            if (Waited >= Milliseconds) return;
            PauseMilliseconds(20);
        }
    };
    WaitAll(Seconds * 1000);
    std::vector<TImpl::THeld> Left;
    for (const TImpl::THeld& H : FImpl->Held) {
        if (FImpl->Alive(H))
            Left.push_back(H);
        else
            Result.Closed.push_back(H.Process);
    }
    if (Force && !Left.empty()) {
        for (const TImpl::THeld& H : Left) kill(static_cast<pid_t>(H.Process.Id), SIGKILL);
        // The kill call returns before the process is necessarily gone, so its end is waited for,
        // at most five seconds, before the sorting below.
        WaitAll(5000);
    }
    for (const TImpl::THeld& H : Left) (FImpl->Alive(H) ? Result.Stayed : Result.Ended).push_back(H.Process);
    return Result;
}

// A process the last Find held is started with the user and group kept there; one known only by
// its description must name this process's own account. On the host, true means the program was
// executed, not that it went on running. StartedId is 0 on every failure.
bool TProgramProcesses::StartAs(const TProgramProcess& Process, const std::string& Folder, std::string& Cause,
                                uint32_t& StartedId) {
    const std::string& WorkFolder = Process.Folder.empty() ? Folder : Process.Folder;
    StartedId = 0;
    if (posix::TProcessRecord* Record = CurrentRecord()) {
        if (!Record->StartFailure.empty()) {
            Cause = Record->StartFailure;
            return false;
        }
        posix::TProcessRecord::TProcess Started;
        Started.Program = FProgram;
        Started.Session = Process.Session;
        Started.User = Process.User;
        Started.LocalSystem = Process.LocalSystem;
        Started.Arguments = Process.Arguments;
        Started.Folder = WorkFolder;
        // One above the highest id running or ever started, and at least 100: with 7 and 120
        // running and no starts, the new one is 121. Earlier starts count so that the id of one
        // that has gone is not given out again.
        Started.Id = 100;
        for (const auto& P : Record->Running) Started.Id = std::max(Started.Id, P.Id + 1);
        for (const auto& S : Record->Starts) Started.Id = std::max(Started.Id, S.Id + 1);
        StartedId = Started.Id;
        Record->Starts.push_back(
            {FProgram, WorkFolder, Process.Session, Process.User, Process.LocalSystem, Process.Arguments, Started.Id});
        Record->Running.push_back(Started);
        // The hook gets a reference into Running, which holds only until something is added to or
        // removed from that list.
        if (Record->OnStart) Record->OnStart(Record->Running.back());
        return true;
    }
    auto It = std::find_if(FImpl->Held.begin(), FImpl->Held.end(),
                           [&](const TImpl::THeld& H) { return H.Process.Id == Process.Id; });
    uid_t Uid = geteuid();
    gid_t Gid = getegid();
    if (It != FImpl->Held.end()) {
        Uid = It->Uid;
        Gid = It->Gid;
    } else if (Process.User != posix::UserName(geteuid())) {
        // Known from a record alone: only this process's own account is started here.
        Cause = PlatformText::CauseUnknownAccount;
        return false;
    }
    const std::string Program = posix::HostPath(FProgram);
    const std::string Dir = posix::HostPath(WorkFolder);
    // Only root can take on another user's identity, so anyone else is refused here, before a
    // child is made.
    if (Uid != geteuid() && geteuid() != 0) {
        Cause = posix::CauseText(EPERM);
        return false;
    }
    // The arguments it ran with, one word each again (quotes group spaces).
    std::vector<std::string> Words{Program};
    {
        std::string Word;
        // Any remembers that a word had quotes, so that "" still counts as an empty word while
        // repeated spaces add none. The line -a "my file" "" gives three words: -a, my file and an
        // empty one.
        bool Quoted = false, Any = false;
        for (char C : Process.Arguments) {
            if (C == '"') {
                Quoted = !Quoted;
                Any = true;
            } else if (C == ' ' && !Quoted) {
                if (Any || !Word.empty()) Words.push_back(Cp1252ToUtf8(Word));
                Word.clear();
                Any = false;
            } else {
                Word += C;
            }
        }
        // The last word has no space after it to end it.
        if (Any || !Word.empty()) Words.push_back(Cp1252ToUtf8(Word));
    }
    std::vector<char*> Argv;
    // These point into the strings of Words, which must not change or go away before the program
    // is started. The null pointer added next marks the end of the list.
    for (std::string& W : Words) Argv.push_back(W.data());
    Argv.push_back(nullptr);
    pid_t Child;
    if (Uid == geteuid()) {
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        // The folder is changed in the child only; this process keeps its own.
        posix_spawn_file_actions_addchdir_np(&Actions, Dir.c_str());
        const int Failed = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        // posix_spawn returns the error number itself and does not leave it in errno.
        if (Failed) Cause = posix::CauseText(Failed);
        if (!Failed) StartedId = static_cast<uint32_t>(Child);
        return Failed == 0;
    }
    // Another user's program runs with that user's identity, never root's.
    // The child says through a pipe closed by the exec why it could not run it.
    const std::string Name = Cp1252ToUtf8(Process.User);
    int Report[2];
    if (pipe2(Report, O_CLOEXEC) != 0) {
        Cause = posix::CauseText(errno);
        return false;
    }
    Child = fork();
    if (Child < 0) {
        Cause = posix::CauseText(errno);
        close(Report[0]);
        close(Report[1]);
        return false;
    }
    if (Child == 0) {
        close(Report[0]);
        // The order matters: setgid and initgroups need root's rights, which setuid gives up. The
        // folder is entered afterwards, so with the user's own access to it. The first step that
        // fails skips the rest, and execv returns only on failure, so errno below belongs to the
        // step that failed.
        if (setgid(Gid) == 0 && initgroups(Name.c_str(), Gid) == 0 && setuid(Uid) == 0 && chdir(Dir.c_str()) == 0)
            execv(Program.c_str(), Argv.data());
        const int Error = errno;
        (void)!write(Report[1], &Error, sizeof Error);
        // _exit leaves out the exit handlers and stream buffers the child copied from its parent,
        // which would otherwise run or be written twice.
        _exit(127);
    }
    // With this end still open here, the read below would wait forever after a successful exec.
    close(Report[1]);
    int Error = 0;
    // Waits until the child has either written its error, a whole int, or closed the pipe by its
    // exec, which reads as 0 bytes.
    const bool Failed = read(Report[0], &Error, sizeof Error) == static_cast<ssize_t>(sizeof Error);
    close(Report[0]);
    if (Failed) {
        // Collects the child that could not run the program, so that no ended process is left
        // behind.
        waitpid(Child, nullptr, 0);
        Cause = posix::CauseText(Error);
    } else {
        StartedId = static_cast<uint32_t>(Child);
    }
    return !Failed;
}
