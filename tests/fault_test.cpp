// The restore when the system fails under it: a disk that fills up, volumes
// that vanish or cannot be read, folders that cannot be made, reads that come
// back short or end early. Each ends with the system's own message, goes on or
// stops as the component's rules say, and changes no file but those the
// restore was writing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "archive/archive_writer.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "test_support.h"

using qxtest::Stamp;
using qxtest::TBytes;
namespace fs = std::filesystem;

namespace {

const int32_t kWhen = Stamp(2012, 3, 4, 5, 6, 8);

using qxtest::Noise;

// At 100000 bytes it is longer than each byte limit set against the one-volume archive (30000,
// 40000 and 50000), so the fault strikes inside this file, after a.txt and before c.txt.
const std::string kBig = Noise(100000, 17);

// The form in which failures collected per file are raised at the end. Cases where the restore
// stops at once compare with the bare message instead.
std::string Fail(const std::string& Message) {
    return std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator + Message;
}

// A read of the set's volume Volume (in C:\SET) that came short: the volume is named.
std::string ReadError(const std::string& Volume) {
    return std::string(PlatformText::StreamReadError) + ": C:\\SET\\" + Volume;
}

// --- Faults --------------------------------------------------------------
// The system-call table holds plain functions, so what a fault needs to know
// lives here; each test starts from a fresh one.
struct TFault {
    // Matched as a plain substring, so "DEST" covers the folder itself while "DEST/" covers only
    // what lies in it. Left empty it matches every path.
    std::string Watch;        // host paths containing this are the ones that fail
    // Kept by number, because read calls get only a descriptor and no path.
    std::set<int> Watched;    // their open descriptors
    int64_t Budget = -1;      // bytes that still succeed; -1 is no limit
    std::size_t Chunk = 0;    // largest count one call moves; 0 is no limit
    int Error = 0;            // errno of the failing call
    // Shared by InterruptedRead and InterruptedWrite; its parity decides whether a call is
    // interrupted.
    int Calls = 0;

    // Each setter returns the object, so a test can chain them on a temporary; Install takes its
    // argument by value, so nothing refers to that temporary later.
    TFault& On(std::string Part) { Watch = std::move(Part); return *this; }
    TFault& After(int64_t Bytes) { Budget = Bytes; return *this; }
    TFault& AtMost(std::size_t Bytes) { Chunk = Bytes; return *this; }
    TFault& Failing(int Errno) { Error = Errno; return *this; }
};
// One static object serves both the replaced calls, which have no other way to receive state, and
// the fixture that sets it.
TFault& Fault() {
    static TFault F;
    return F;
}

bool IsWatched(int Fd) { return Fault().Watched.count(Fd) != 0; }

int WatchingOpen(const char* Path, int Flags, mode_t Mode) {
    int Fd = posix::RealSyscalls().Open(Path, Flags, Mode);
    // The real open comes first, because only a successful one yields a descriptor to remember.
    if (Fd >= 0 && std::string(Path).find(Fault().Watch) != std::string::npos) Fault().Watched.insert(Fd);
    return Fd;
}
int WatchingOpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
    int Fd = posix::RealSyscalls().OpenAt(Dir, Name, Flags, Mode);
    // Name is relative to Dir, so it is joined to the folder's path before matching; a Watch that
    // names a folder would not be found in Name alone.
    if (Fd >= 0 && posix::FdPath(Dir, Name).find(Fault().Watch) != std::string::npos) Fault().Watched.insert(Fd);
    return Fd;
}
int WatchingClose(int Fd) {
    // Forgotten before the close, because the system may hand the same number to the next file
    // opened, which would then inherit the fault.
    Fault().Watched.erase(Fd);
    return posix::RealSyscalls().Close(Fd);
}
// The refused path does not reach the system, so not even an open that creates leaves an empty
// file behind.
int RefusingOpen(const char* Path, int Flags, mode_t Mode) {
    if (std::string(Path).find(Fault().Watch) != std::string::npos) {
        errno = Fault().Error;
        return -1;
    }
    return posix::RealSyscalls().Open(Path, Flags, Mode);
}
int RefusingOpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
    if (posix::FdPath(Dir, Name).find(Fault().Watch) != std::string::npos) {
        // Set after the path lookup, whose own calls could change errno.
        errno = Fault().Error;
        return -1;
    }
    return posix::RealSyscalls().OpenAt(Dir, Name, Flags, Mode);
}
int RefusingMkdir(const char* Path, mode_t Mode) {
    if (std::string(Path).find(Fault().Watch) != std::string::npos) {
        errno = Fault().Error;
        return -1;
    }
    return posix::RealSyscalls().Mkdir(Path, Mode);
}

// Every write once the budget is spent fails: a full disk stays full.
ssize_t FillingWrite(int Fd, const void* Buffer, size_t Count) {
    TFault& F = Fault();
    if (F.Budget == 0) {
        errno = F.Error;
        return -1;
    }
    // The write that crosses the limit is cut short, not refused: with 40000 left and 65536 asked,
    // 40000 bytes go out and the caller's next write fails.
    if (F.Budget > 0) Count = std::min<std::size_t>(Count, static_cast<std::size_t>(F.Budget));
    ssize_t N = posix::RealSyscalls().Write(Fd, Buffer, Count);
    // Only what the system really took is charged. A budget of -1 is left as it is, so it cannot
    // count its way into a limit.
    if (N > 0 && F.Budget > 0) F.Budget -= N;
    return N;
}
ssize_t ShortWrite(int Fd, const void* Buffer, size_t Count) {
    return posix::RealSyscalls().Write(Fd, Buffer, std::min(Count, Fault().Chunk));
}
ssize_t ShortRead(int Fd, void* Buffer, size_t Count) {
    // Chunk has to be at least 1 here, since a read that returns 0 means the end of the file.
    if (IsWatched(Fd)) Count = std::min(Count, Fault().Chunk);
    return posix::RealSyscalls().Read(Fd, Buffer, Count);
}
// Every other call on a watched descriptor is interrupted by a signal first.
ssize_t InterruptedRead(int Fd, void* Buffer, size_t Count) {
    // The test for a watched descriptor comes first, so other reads do not move the counter. Call
    // 0 fails, call 1 goes through, call 2 fails; a caller that retries at once gets through on
    // its second try.
    if (IsWatched(Fd) && Fault().Calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return posix::RealSyscalls().Read(Fd, Buffer, Count);
}
ssize_t InterruptedWrite(int Fd, const void* Buffer, size_t Count) {
    // Unlike the reads, writes to every descriptor are interrupted. A retried call uses up two
    // counts, so the next read or write starts on an even number and is interrupted too.
    if (Fault().Calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return posix::RealSyscalls().Write(Fd, Buffer, Count);
}
// A watched file reads Budget bytes, then ends (Error 0) or fails with Error.
ssize_t EndingRead(int Fd, void* Buffer, size_t Count) {
    // The budget is shared by all watched descriptors, so closing the volume and opening it again
    // gives no fresh allowance.
    TFault& F = Fault();
    if (!IsWatched(Fd)) return posix::RealSyscalls().Read(Fd, Buffer, Count);
    if (F.Budget == 0) {
        if (F.Error == 0) return 0;
        errno = F.Error;
        return -1;
    }
    // The last successful read is cut to what is left, so the end or the error falls exactly on
    // the budget, whatever buffer size the caller uses.
    Count = std::min<std::size_t>(Count, static_cast<std::size_t>(F.Budget));
    ssize_t N = posix::RealSyscalls().Read(Fd, Buffer, Count);
    if (N > 0) F.Budget -= N;
    return N;
}

// --- Snapshots -----------------------------------------------------------

struct TNode {
    bool Folder;
    std::string Content;
    fs::file_time_type Written;
    // Compares the time as well as the content, so a file rewritten with the same bytes still
    // counts as changed.
    bool operator==(const TNode&) const = default;
};
using TSnapshot = std::map<std::string, TNode>;

// Folders get a default time, because adding or removing an entry alters a folder's own time and
// would report it as changed. Keys use forward slashes, as in "c/DEST/a.txt".
TSnapshot Snap(const fs::path& Root) {
    TSnapshot S;
    for (const auto& E : fs::recursive_directory_iterator(Root)) {
        std::string Key = fs::relative(E.path(), Root).generic_string();
        if (E.is_directory())
            S[Key] = {true, {}, {}};
        else
            S[Key] = {false, qxtest::ReadHostFile(E.path()), fs::last_write_time(E.path())};
    }
    return S;
}

// Paths (relative to the scratch root) that differ between two snapshots.
std::set<std::string> Changed(const TSnapshot& Before, const TSnapshot& After) {
    std::set<std::string> Out;
    for (const auto& [Key, Node] : Before)
        if (auto It = After.find(Key); It == After.end() || !(It->second == Node)) Out.insert(Key);
    for (const auto& [Key, Node] : After)
        if (!Before.count(Key)) Out.insert(Key);
    return Out;
}

// --- The table -----------------------------------------------------------

// What a target holds afterwards.
struct TExpect {
    enum TKind { Absent, Exact } Kind;
    std::string Content;
    std::optional<int32_t> Stamp;  // checked when given
};
TExpect None() { return {TExpect::Absent, {}, std::nullopt}; }
// Without When only the content is compared, as for a file that the restore should have left
// alone.
TExpect Is(const std::string& Content, std::optional<int32_t> When = std::nullopt) {
    return {TExpect::Exact, Content, When};
}

struct TCase {
    const char* Name;
    bool TwoVolumes;
    // Runs once the volumes exist but before the first snapshot, so the files it writes belong to
    // the starting state. Writing "class" here also declares the fixture, which is defined further
    // down.
    std::function<void(class FaultTest&)> Arrange;
    std::string Error;         // empty: Restore returns normally
    int Count = -1;            // what Restore returns, when it returns
    bool FinalProgress = true; // the closing progress call with 100
    std::vector<std::pair<std::string, TExpect>> Targets;  // under C:\DEST
    // An upper bound: a change outside the set fails the case, but a path listed here need not
    // change.
    std::set<std::string> MayChange;                         // under the scratch root
};

class FaultTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        Fault() = TFault{};
        // The script is registered by address, so a case resets Dialogs by assigning to it and the
        // pointer stays valid.
        posix::SetDialogScript(&Dialogs);
    }

public:
    using TScratch::OnC;
    // One volume: a small file, a big one, a small one.
    void MakeOneVolume() {
        fs::create_directories(OnC("SET"));
        TArchiveWriter Writer("C:\\SET\\A.CAB", "Teste", 0);
        Writer.AddFile("C:\\S\\a.txt", kWhen, "alpha");
        Writer.AddFile("C:\\S\\big.bin", kWhen, kBig);
        Writer.AddFile("C:\\S\\c.txt", kWhen, "gamma");
        Writer.Finish();
    }
    // Two volumes: b.txt is cut by the break, c.txt lies in the second volume.
    void MakeTwoVolumes() {
        // The content of b.txt is split as "be" here and "ta" in A.002, so it is complete only
        // when both volumes are read.
        qxtest::WriteHostFile(OnC("SET/A.CAB"), TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"alpha"})
                                                    .Entry("C:\\S\\b.txt", kWhen, {"be"}).Name("NEXT:DISK002").Data);
        qxtest::WriteHostFile(OnC("SET/A.002"),
                              TBytes().Stream({"ta"}).Entry("C:\\S\\c.txt", kWhen, {"gamma"}).Int(0).Data);
    }
    // Replaces the whole fault, so the call counter and the watched descriptors start anew with
    // it.
    void Install(TFault Setup, const posix::TSyscalls& Calls) {
        Fault() = std::move(Setup);
        posix::Syscalls() = Calls;
    }
    // Returns a copy, so a case can swap single calls and leave the system's own table as it is.
    static posix::TSyscalls Real() { return posix::RealSyscalls(); }

    // Public, as the case lambdas reach it through a FaultTest& from a class derived from it,
    // where protected access is not allowed.
    posix::TDialogScript Dialogs;
    TBackupFile Backup;
};

TEST_F(FaultTest, EachFaultEndsWithTheSystemsMessageAndTouchesOnlyItsTargets) {
    const TExpect kAlpha = Is("alpha", kWhen), kGamma = Is("gamma", kWhen), kWhole = Is(kBig, kWhen);
    // The folder is listed too, because the restore creates it.
    const std::set<std::string> kOneVolumeTargets = {"c/DEST", "c/DEST/a.txt", "c/DEST/big.bin", "c/DEST/c.txt"};
    const std::set<std::string> kTwoVolumeTargets = {"c/DEST", "c/DEST/a.txt", "c/DEST/b.txt", "c/DEST/c.txt"};
    const std::vector<TCase> Cases = {
        {"disk fills while the big file is written: every later file fails too, the last failure is raised, "
         "and no file is left short",
         false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Write = FillingWrite;
             // The 5 bytes of a.txt are paid from the same budget, so at most 39995 are left for
             // the 100000 of big.bin. The budget then stays at 0, which makes c.txt fail as well.
             T.Install(TFault().After(40000).Failing(ENOSPC), Calls);
         },
         Fail(PlatformText::StreamWriteError), -1, true,
         {{"a.txt", kAlpha}, {"big.bin", None()}, {"c.txt", None()}},
         kOneVolumeTargets},
        {"disk fills while a file is written over an earlier one: the earlier one stays whole", false,
         [](FaultTest& T) {
             // Written before the first snapshot and left out of the paths that may change, so its
             // time must survive along with its content.
             qxtest::WriteHostFile(T.OnC("DEST/big.bin"), "earlier");
             auto Calls = Real();
             Calls.Write = FillingWrite;
             T.Install(TFault().After(40000).Failing(ENOSPC), Calls);
         },
         Fail(PlatformText::StreamWriteError), -1, true,
         {{"a.txt", kAlpha}, {"big.bin", Is("earlier")}, {"c.txt", None()}},
         {"c/DEST", "c/DEST/a.txt"}},
        {"writes that move a few bytes at a time still write everything", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Write = ShortWrite;
             // "alpha" fits in one call, but big.bin needs at least 14286, so a writer that
             // ignored the returned count would lose most of it.
             T.Install(TFault().AtMost(7), Calls);
         },
         "", 3, true, {{"a.txt", kAlpha}, {"big.bin", kWhole}, {"c.txt", kGamma}},
         kOneVolumeTargets},
        {"reads of the volume that return one byte at a time", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Open = WatchingOpen;
             Calls.OpenAt = WatchingOpenAt;
             Calls.Close = WatchingClose;
             Calls.Read = ShortRead;
             T.Install(TFault().On("A.CAB").AtMost(1), Calls);
         },
         "", 3, true, {{"a.txt", kAlpha}, {"big.bin", kWhole}, {"c.txt", kGamma}},
         kOneVolumeTargets},
        {"reads and writes interrupted by signals are retried", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Open = WatchingOpen;
             Calls.OpenAt = WatchingOpenAt;
             Calls.Close = WatchingClose;
             Calls.Read = InterruptedRead;
             Calls.Write = InterruptedWrite;
             T.Install(TFault().On("A.CAB"), Calls);
         },
         "", 3, true, {{"a.txt", kAlpha}, {"big.bin", kWhole}, {"c.txt", kGamma}},
         kOneVolumeTargets},
        {"volume ends early inside the big file: its failure is kept, the next name cannot be read", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Open = WatchingOpen;
             Calls.OpenAt = WatchingOpenAt;
             Calls.Close = WatchingClose;
             Calls.Read = EndingRead;
             // No error is set, so the volume simply ends after 50000 bytes: reads return 0 from
             // then on.
             T.Install(TFault().On("A.CAB").After(50000), Calls);
         },
         ReadError("A.CAB"), -1, false,
         {{"a.txt", kAlpha}, {"big.bin", None()}, {"c.txt", None()}},
         kOneVolumeTargets},
        {"volume read fails with an I/O error", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Open = WatchingOpen;
             Calls.OpenAt = WatchingOpenAt;
             Calls.Close = WatchingClose;
             Calls.Read = EndingRead;
             // The same break as in the case before, but reported as an error; the expected
             // message is the same for both.
             T.Install(TFault().On("A.CAB").After(50000).Failing(EIO), Calls);
         },
         ReadError("A.CAB"), -1, false,
         {{"a.txt", kAlpha}, {"big.bin", None()}, {"c.txt", None()}},
         kOneVolumeTargets},
        {"destination is a file: no folder, every entry skipped without a message", false,
         [](FaultTest& T) { qxtest::WriteHostFile(T.OnC("DEST"), "not a folder"); }, "", 0, true,
         {}, {}},
        {"target folder cannot be created: entries skipped without a message", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Mkdir = RefusingMkdir;
             // Without a final slash the match includes the folder itself, so making C:\DEST is
             // what fails.
             T.Install(TFault().On("DEST").Failing(EACCES), Calls);
         },
         "", 0, true, {{"a.txt", None()}}, {}},
        {"target file cannot be created: each failure collected, the last raised", false,
         [](FaultTest& T) {
             auto Calls = Real();
             Calls.Open = RefusingOpen;
             Calls.OpenAt = RefusingOpenAt;
             // The slash lets C:\DEST be created and refuses only the files in it, which is why
             // the folder may change here.
             T.Install(TFault().On("DEST/").Failing(ENOSPC), Calls);
         },
         Fail(FormatMessage1(PlatformText::CannotCreateFile, "C:\\DEST\\c.txt")), -1, true,
         {{"a.txt", None()}, {"c.txt", None()}}, {"c/DEST"}},
        {"next volume removed while the question is shown: asked again, Cancel ends normally without the cut file",
         true,
         [](FaultTest& T) {
             // The volume is removed at the first showing, so OK leads to a second question, which
             // Cancel answers. Only a.txt is complete by then, hence the count of 1.
             T.Dialogs.Answers = {{mrOk, {}}, {mrCancel, {}}};
             // Runs at both showings; the second time there is nothing to remove, and fs::remove
             // then returns false without throwing.
             T.Dialogs.OnShow = [&T](const posix::TDialogShown&) { fs::remove(T.OnC("SET/A.002")); };
         },
         "", 1, true,
         {{"a.txt", kAlpha}, {"b.txt", None()}, {"c.txt", None()}},
         {"c/DEST", "c/DEST/a.txt", "c/DEST/b.txt", "c/SET/A.002"}},
        {"next volume cannot be opened: the restore ends at once with the open failure", true,
         [](FaultTest& T) {
             // One answer is enough, because the failed open is not followed by another question.
             T.Dialogs.Answers = {{mrOk, {}}};
             auto Calls = Real();
             Calls.Open = RefusingOpen;
             Calls.OpenAt = RefusingOpenAt;
             T.Install(TFault().On("A.002").Failing(EACCES), Calls);
         },
         FormatMessage1(PlatformText::CannotOpenFile, "C:\\SET\\A.002"), -1, false,
         {{"a.txt", kAlpha}, {"b.txt", None()}, {"c.txt", None()}}, kTwoVolumeTargets},
        {"next volume unreadable: the cut file is not left behind", true,
         [](FaultTest& T) {
             T.Dialogs.Answers = {{mrOk, {}}};
             auto Calls = Real();
             Calls.Open = WatchingOpen;
             Calls.OpenAt = WatchingOpenAt;
             Calls.Close = WatchingClose;
             Calls.Read = EndingRead;
             // The volume opens and gives its first 10 bytes, so the failure comes after the
             // restore has moved on to it, unlike the refused open above.
             T.Install(TFault().On("A.002").After(10).Failing(EIO), Calls);
         },
         ReadError("A.002"), -1, false,
         {{"a.txt", kAlpha}, {"b.txt", None()}, {"c.txt", None()}}, kTwoVolumeTargets},
    };

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(Root / "c");
        fs::create_directories(OnC("SET"));
        // The real calls are put back before the volumes are made, so a fault from the previous
        // case cannot damage the archive of this one.
        posix::Syscalls() = posix::RealSyscalls();
        Dialogs = {};
        C.TwoVolumes ? MakeTwoVolumes() : MakeOneVolume();
        // A file that no restore may touch, beside the targets.
        qxtest::WriteHostFile(OnC("OTHER/keep.dat"), "keep");
        std::vector<int> Final;
        // Set anew for each case, because Backup outlives the loop body while the lambda refers to
        // this round's Final. Only calls without a file name are recorded, so progress within a
        // file is left out.
        Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage P, bool&) {
            if (Name.empty()) Final.push_back(P);
        };
        C.Arrange(*this);
        // Taken after Arrange, so only what happens from here on can count as a change.
        const TSnapshot Before = Snap(Root);
        std::string Error;
        int Count = -1;
        try {
            Count = Backup.Restore("C:\\SET\\A.CAB", "C:\\DEST");
        } catch (const Exception& Failure) {
            Error = Failure.Message();
        }
        // Put back before the checks, which open and read files themselves and must not meet the
        // fault.
        posix::Syscalls() = posix::RealSyscalls();

        EXPECT_EQ(Error, C.Error);
        // After an exception Count still holds -1 and says nothing about the restore.
        if (C.Error.empty()) {
            EXPECT_EQ(Count, C.Count);
        }
        // Compares the whole list, so a closing call made twice fails as surely as one left out.
        EXPECT_EQ(Final, C.FinalProgress ? std::vector<int>{100} : std::vector<int>{});
        for (const auto& [Name, Want] : C.Targets) {
            SCOPED_TRACE(Name);
            const fs::path Host = OnC("DEST/" + Name);
            if (Want.Kind == TExpect::Absent) {
                EXPECT_FALSE(fs::exists(Host));
                continue;
            }
            // Ends the whole test on failure, later cases included, since there would be no
            // content to compare.
            ASSERT_TRUE(fs::is_regular_file(Host));
            const std::string Got = qxtest::ReadHostFile(Host);
            if (Want.Kind == TExpect::Exact) {
                EXPECT_EQ(Got, Want.Content);
            }
            if (Want.Stamp) {
                EXPECT_EQ(FileAge("C:\\DEST\\" + Name), *Want.Stamp);
            }
        }
        for (const auto& Path : Changed(Before, Snap(Root))) EXPECT_TRUE(C.MayChange.count(Path)) << Path;
    }
}

// The same full disk, but the kernel's: a file size limit in a child process,
// with the limit's signal ignored so that the write fails with EFBIG instead.
TEST_F(FaultTest, RealFileSizeLimitFailsTheWriteLikeAFullDisk) {
    // Built before the fork, in the process without the limit, as the archive is itself larger
    // than 30000 bytes.
    MakeOneVolume();
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        close(Pipe[0]);
        // The signal's default action would kill the child before it could report anything.
        signal(SIGXFSZ, SIG_IGN);
        // Large enough for a.txt and c.txt at 5 bytes each, too small for big.bin.
        struct rlimit Limit = {30000, 30000};
        setrlimit(RLIMIT_FSIZE, &Limit);
        // Sent as it is if Restore returns normally, so the parent's comparison fails with a
        // readable text.
        std::string Message = "(no failure)";
        try {
            Backup.Restore("C:\\SET\\A.CAB", "C:\\DEST");
        } catch (const Exception& Failure) {
            Message = Failure.Message();
        }
        ssize_t Ignored = write(Pipe[1], Message.data(), Message.size());
        (void)Ignored;
        // Leaves without running the fixture's teardown or the exit handlers, which belong to the
        // parent; the child is a copy of the whole test program.
        _exit(0);
    }
    // The parent's copy of the writing end must go, or the loop below would wait forever for the
    // end of the pipe.
    close(Pipe[1]);
    std::string Message;
    char Buffer[256];
    // Reads until the child's end is closed, and only then waits for the child, so a child blocked
    // on a full pipe cannot stall both.
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Message.append(Buffer, static_cast<std::size_t>(N));
    close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    // False if a signal ended the child, as SIGXFSZ would if it were not ignored.
    ASSERT_TRUE(WIFEXITED(Status)) << "the child did not end by itself";

    // The same text as for ENOSPC in the table: the message does not depend on which error the
    // write met.
    EXPECT_EQ(Message, Fail(PlatformText::StreamWriteError));
    EXPECT_EQ(qxtest::ReadHostFile(OnC("DEST/a.txt")), "alpha");
    // The file that did not fit is not left short, under any name.
    EXPECT_FALSE(fs::exists(OnC("DEST/big.bin")));
    // Exactly a.txt and c.txt; a partial file left under a temporary name would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(OnC("DEST")), fs::directory_iterator()), 2);
    // The limit is per file: the restore went on and wrote the file after it.
    EXPECT_EQ(qxtest::ReadHostFile(OnC("DEST/c.txt")), "gamma");
}

}  // namespace
