// The server's state is part of every outcome: a server that ran before a
// run runs after it (as its account, in its session, with its arguments and
// its working folder), whatever the run ends with, unless the run removed
// the installation; one that did not run is started only by a fresh install
// or an upgrade; never two; and none is closed before every check that can
// refuse the run has passed. One table, with the machine's processes stood in.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "installer/texts.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "record_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace T = InstallerText;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;
using TProcess = posix::TProcessRecord::TProcess;
using R = posix::TProcessRecord;

class ServerStateTest : public qxtest::TRecordFixture {
public:
    // 1.5.2 installed in C:\APP, and media of Next ready (1.5.2 again: a repeat run).
    void Installed(const std::string& Next) {
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::create_directories(OnC("Startup"));
        fs::create_directories(OnC("APP/WORK"));
        Holds.clear();
        Processes = {};
        Shell.Launches.clear();
        MakeMedia("old");
        SealMedia("1.5.2");
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
        Shell.Launches.clear();
        if (Next != "1.5.2") {
            MakeMedia("new");
            SealMedia(Next);
        }
    }
    // The server runs, holding its file, started with arguments in a folder of its own.
    TProcess& Serves(uint32_t Id, R::TAnswer Answer, const std::string& Program = "C:\\APP\\qxserv32.exe") {
        auto Hold = std::make_shared<std::unique_ptr<TFileStream>>(std::make_unique<TFileStream>(Program, fmOpenReadShared));
        Holds.push_back(Hold);
        TProcess P;
        P.Program = Program;
        P.Id = Id;
        P.Session = 2;
        P.User = "MAQUINA\\bia";
        P.Answer = Answer;
        P.Arguments = "/porta 4711 /dados \"C:\\APP\\WORK\"";
        P.Folder = "C:\\APP\\WORK\\";
        P.OnGone = [Hold] { Hold->reset(); };
        Processes.Running.push_back(P);
        return Processes.Running.back();
    }
    int ServersNow(const std::string& Program = "C:\\APP\\qxserv32.exe") {
        int Count = 0;
        for (const TProcess& P : Processes.Running) Count += P.Program == Program;
        for (const auto& L : Shell.Launches) Count += L.FileName == Program;
        return Count;
    }
    std::string Log() { return ReadHostFile(OnC("MEDIA/setup.log")); }
    bool Logged(const std::string& Text) { return Log().find(Text) != std::string::npos; }
    std::vector<std::shared_ptr<std::unique_ptr<TFileStream>>> Holds;
    fs::path On(const std::string& Name) const { return OnC(Name); }
};

TEST_F(ServerStateTest, AServerThatRanBeforeARunRunsAfterItWhateverTheOutcome) {
    const std::string Silent = "/VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log";
    struct Case {
        const char* Name;
        std::string Next;                               // the media's version
        std::function<void(ServerStateTest&)> Arrange;  // the server, and what else differs
        std::string Switches;
        int Code;
        bool Asked;      // the server was asked to close
        int Started;     // started again by the run, as it ran
        int Launched;    // started the usual way at the end (a fresh install or an upgrade)
        int After;       // servers running afterwards
        bool Changed;    // the installation changed
    };
    const Case Cases[] = {
        // Did not run: only an upgrade starts it, as it always did.
        {"upgrade, no server", "1.5.3", [](ServerStateTest&) {}, "", 0, false, 0, 1, 1, true},
        {"upgrade, no server, /NOLAUNCH", "1.5.3", [](ServerStateTest&) {}, " /NOLAUNCH", 0, false, 0, 0, 0, true},
        {"repeat run, no server", "1.5.2", [](ServerStateTest&) {}, "", 0, false, 0, 0, 0, false},
        {"/REPAIR of the configuration program, no server", "1.5.2",
         [](ServerStateTest& F) { fs::remove(F.On("APP/Confgnet.exe")); }, " /REPAIR", 0, false, 0, 0, 0, true},
        // Ran: it runs afterwards, one of it.
        {"upgrade, /CLOSESERVER", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paCloses); }, " /CLOSESERVER", 0,
         true, 1, 0, 1, true},
        {"upgrade, no /CLOSESERVER: refused", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paCloses); }, "", 3,
         false, 0, 0, 1, false},
        {"upgrade, a server that refuses", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paRefuses); },
         " /CLOSESERVER", 3, true, 0, 0, 1, false},
        {"upgrade, a server whose question stays open", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paPrompts); },
         " /CLOSESERVER /CLOSETIMEOUT=1", 3, true, 0, 0, 1, false},
        // Agreed and told to end, still saving when the time is up: waited for, and the run goes on.
        {"upgrade, a server that saves past the time", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paSaves); },
         " /CLOSESERVER /CLOSETIMEOUT=0", 0, true, 1, 0, 1, true},
        {"upgrade, a hanging server ended by force", "1.5.3", [](ServerStateTest& F) { F.Serves(7, R::paHangs); },
         " /CLOSESERVER /CLOSETIMEOUT=0 /FORCECLOSESERVER", 0, true, 1, 0, 1, true},
        {"repeat run, server running", "1.5.2", [](ServerStateTest& F) { F.Serves(7, R::paCloses); }, " /CLOSESERVER",
         0, false, 0, 0, 1, false},
        {"/REPAIR of the configuration program beside the server", "1.5.2",
         [](ServerStateTest& F) {
             F.Serves(7, R::paCloses);
             fs::remove(F.On("APP/Confgnet.exe"));
         },
         " /REPAIR", 0, false, 0, 0, 1, true},
        {"/REPAIR of the server, /CLOSESERVER", "1.5.2",
         [](ServerStateTest& F) {
             F.Holds.clear();
             WriteHostFile(F.On("APP/qxserv32.exe"), "damaged");
             F.Serves(7, R::paCloses);
         },
         " /REPAIR /CLOSESERVER", 0, true, 1, 0, 1, true},
        // Refused by a check after the close would have been: never asked.
        {"damaged media", "1.5.3",
         [](ServerStateTest& F) {
             F.Serves(7, R::paCloses);
             std::string Cab = ReadHostFile(F.On("MEDIA/SERVER15.CAB"));
             Cab[Cab.size() / 2] ^= 0x55;
             WriteHostFile(F.On("MEDIA/SERVER15.CAB"), Cab);
         },
         " /CLOSESERVER", 4, false, 0, 0, 1, false},
        {"the configuration program runs", "1.5.3",
         [](ServerStateTest& F) {
             F.Serves(7, R::paCloses);
             F.Serves(9, R::paCloses, "C:\\APP\\Confgnet.exe");
         },
         " /CLOSESERVER", 5, false, 0, 0, 1, false},
        // Failed once closed: taken back, and the earlier server comes back.
        {"upgrade that fails after the close", "1.5.3",
         [](ServerStateTest& F) {
             F.Serves(7, R::paCloses);
             TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
                 if (Kind == skSetWhole && Written) throw Exception("Erro gravando um Stream");
             };
         },
         " /CLOSESERVER", 5, true, 1, 0, 1, false},
        // Removed: none comes back; not removed: as it was.
        {"removal, /CLOSESERVER", "1.5.2", [](ServerStateTest& F) { F.Serves(7, R::paCloses); },
         " /UNINSTALL /CLOSESERVER", 0, true, 0, 0, 0, true},
        {"removal while the configuration program runs", "1.5.2",
         [](ServerStateTest& F) {
             F.Serves(7, R::paCloses);
             F.Serves(9, R::paCloses, "C:\\APP\\Confgnet.exe");
         },
         " /UNINSTALL /CLOSESERVER", 5, false, 0, 0, 1, false},
        {"removal, no server", "1.5.2", [](ServerStateTest&) {}, " /UNINSTALL", 0, false, 0, 0, 0, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Installed(C.Next);
        C.Arrange(*this);
        const auto Before = Snapshot();
        EXPECT_EQ(Run(Silent + C.Switches), C.Code) << Log();
        TInstallRecord::OnStep = nullptr;
        EXPECT_EQ(!Processes.Asked.empty(), C.Asked) << Log();
        EXPECT_EQ(static_cast<int>(Processes.Starts.size()), C.Started) << Log();
        int Launched = 0;
        for (const auto& L : Shell.Launches) Launched += L.FileName == "C:\\APP\\qxserv32.exe";
        EXPECT_EQ(Launched, C.Launched) << Log();
        EXPECT_EQ(ServersNow(), C.After) << Log();
        EXPECT_EQ(Snapshot() != Before, C.Changed);
        // Started again as it ran: its account, its session, its arguments, its folder.
        for (const auto& S : Processes.Starts) {
            EXPECT_EQ(S.Program, "C:\\APP\\qxserv32.exe");
            EXPECT_EQ(S.User, "MAQUINA\\bia");
            EXPECT_EQ(S.Session, 2u);
            EXPECT_EQ(S.Arguments, "/porta 4711 /dados \"C:\\APP\\WORK\"");
            EXPECT_EQ(S.Folder, "C:\\APP\\WORK\\");
            // The log names the new process, and the one it stands for.
            EXPECT_TRUE(Logged(FormatMessage1(T::LogText::StartedAgain, "processo " + std::to_string(S.Id))))
                << Log();
        }
        // Whoever was asked and stays has heard that the close is off.
        if (C.Code == 3 && C.Asked) {
            EXPECT_FALSE(Processes.CalledOff.empty());
        }
    }
}

// A run cut after its commit left the server closed; the next run (the
// same daily line, nothing more to do) finishes the record and starts it
// again as it ran. A removal cut after its commit does not.
TEST_F(ServerStateTest, TheRunThatFinishesACutOneStartsItsServersAgain) {
    struct Case {
        const char* Name;
        std::string Next;
        std::string Cut;   // the cut run's switches
        std::string Then;  // the run after
        int Code;
        int Started;
    };
    const std::string Silent = "/VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log";
    const Case Cases[] = {
        {"upgrade cut after its commit, then the daily line", "1.5.3", Silent + " /CLOSESERVER", Silent, 0, 1},
        {"repair cut after its commit, then the daily line", "1.5.2", Silent + " /REPAIR /CLOSESERVER", Silent, 0, 1},
        {"removal cut after its commit", "1.5.2", Silent + " /UNINSTALL /CLOSESERVER", Silent + " /UNINSTALL", 0, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Installed(C.Next);
        if (C.Cut.find("/REPAIR") != std::string::npos) WriteHostFile(OnC("APP/qxserv32.exe"), "damaged");
        Serves(7, R::paCloses);
        // A child shares its parent's open files (and their locks): the
        // server's hold is not carried into the cut run.
        for (auto& Hold : Holds) Hold->reset();
        pid_t Child = fork();
        if (Child == 0) {
            TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
                if (Kind == skCommit && Written) _exit(77);
            };
            _exit(Run(C.Cut));
        }
        int Status = 0;
        waitpid(Child, &Status, 0);
        ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 77) << Status << Log();
        // What the cut run did to the machine's processes: the server went.
        Processes.Running.clear();
        Holds.clear();
        EXPECT_NE(ReadHostFile(OnC("APP/qxsetup.rec")).find("SERVER\tqxserv32.exe\t2\tMAQUINA\\bia\tWORK\t/porta 4711"),
                  std::string::npos);
        EXPECT_EQ(Run(C.Then), C.Code) << Log();
        ASSERT_EQ(static_cast<int>(Processes.Starts.size()), C.Started) << Log();
        for (const auto& S : Processes.Starts) {
            EXPECT_EQ(S.User, "MAQUINA\\bia");
            EXPECT_EQ(S.Session, 2u);
            EXPECT_EQ(S.Arguments, "/porta 4711 /dados \"C:\\APP\\WORK\"");
            EXPECT_EQ(S.Folder, "C:\\APP\\WORK\\");
        }
        // Never two: once more, and nothing else starts.
        EXPECT_EQ(ServersNow(), C.Started);
        if (C.Started == 0) continue;
        Processes.Starts.clear();
        EXPECT_EQ(Run(Silent), 0) << Log();
        EXPECT_TRUE(Processes.Starts.empty());
        EXPECT_EQ(ServersNow(), 1);
    }
}

// The record names a closed server as data: a line that would start
// another program, or in a folder outside the installation, or pass a line
// break, is not acted on at all.
TEST(ServerStep, ARecordNamesOnlyTheFoldersOwnServerAsData) {
    const std::string Folder = "C:\\APP\\";
    TRecordRules Rules;
    Rules.UserShortcut = "C:\\Startup\\QX Server.lnk";
    const std::string Head = "Quorvex Setup install record 2\r\nBEGIN\tupgrade\tuser\r\n";
    struct Case {
        const char* Line;
        bool Read;
    };
    const Case Cases[] = {
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\t.\t", true},
        {"SERVER\tQXSERV32.EXE\t1\tMAQUINA\\ana\tWORK\t/porta 4711 \"a b\"", true},
        {"SERVER\tConfgnet.exe\t1\tMAQUINA\\ana\t.\t", false},
        {"SERVER\tC:\\Windows\\system32\\cmd.exe\t1\tMAQUINA\\ana\t.\t", false},
        {"SERVER\t..\\qxserv32.exe\t1\tMAQUINA\\ana\t.\t", false},
        {"SERVER\tTMP\\qxserv32.exe\t1\tMAQUINA\\ana\t.\t", false},
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\t..\\..\\Windows\t", false},
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\tC:\\Windows\t", false},
        {"SERVER\tqxserv32.exe\tum\tMAQUINA\\ana\t.\t", false},
        {"SERVER\tqxserv32.exe\t99999999999\tMAQUINA\\ana\t.\t", false},
        {"SERVER\tqxserv32.exe\t1\t\t.\t", false},
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\t.", false},
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\t.\t/a\t/b", false},
        {"SERVER\tqxserv32.exe\t1\tMAQUINA\\ana\t.\t/a\x01", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        bool Read = true;
        try {
            const TRecordText Text = ReadRecord(Head + C.Line + "\r\n", Folder, Rules);
            ASSERT_EQ(Text.Runs.size(), 1u);
            ASSERT_EQ(Text.Runs[0].Steps.size(), 1u);
            // Read back, it is written the same.
            EXPECT_EQ(StepLine(Text.Runs[0].Steps[0]), std::string(C.Line).replace(7, 12, "qxserv32.exe"));
        } catch (const TRecordRefused&) {
            Read = false;
        }
        EXPECT_EQ(Read, C.Read);
    }
}

}  // namespace
