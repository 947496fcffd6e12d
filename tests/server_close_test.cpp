// The close-and-restart rule, on the scratch machine with its processes
// stood in: a running server refuses the run (3) unless /CLOSESERVER; then
// every process of it is asked and waited for, one that stays ends the run
// with nothing changed and is named, and every server closed comes back
// afterwards, in its session and as its account, running what the run left
// in place, never as the local system account.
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

class ServerCloseTest : public qxtest::TRecordFixture {
public:
    // 1.5.2 installed in C:\APP, its data used, and the media of 1.5.3 ready.
    void Installed() {
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::create_directories(OnC("Startup"));
        Processes = {};
        Shell.Launches.clear();
        MakeMedia("old");
        SealMedia("1.5.2");
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
        for (const char* Name : qxtest::kData) WriteHostFile(OnC(std::string("APP/") + Name), std::string("served ") + Name);
        MakeMedia("new");
        SealMedia("1.5.3");
    }
    // A process that runs Program (the installed server by default) and
    // holds its file, as a running program does, until it goes.
    TProcess& Runs(uint32_t Id, posix::TProcessRecord::TAnswer Answer, uint32_t Session = 1,
                   const std::string& User = "MAQUINA\\ana", const std::string& File = "C:\\APP\\qxserv32.exe") {
        auto Holds = std::make_shared<std::unique_ptr<TFileStream>>(std::make_unique<TFileStream>(File, fmOpenReadShared));
        TProcess P;
        P.Program = File;
        P.Id = Id;
        P.Session = Session;
        P.User = User;
        P.Answer = Answer;
        P.OnGone = [Holds] { Holds->reset(); };
        Processes.Running.push_back(P);
        return Processes.Running.back();
    }
    std::string Log() { return ReadHostFile(OnC("MEDIA/setup.log")); }
    bool Logged(const std::string& Text) { return Log().find(Text) != std::string::npos; }
    static std::string Who(uint32_t Id, uint32_t Session, const std::string& User) {
        return "processo " + std::to_string(Id) + ", sess\xE3o " + std::to_string(Session) + ", usu\xE1rio " + User;
    }
    bool StillRuns(uint32_t Id) {
        for (const TProcess& P : Processes.Running)
            if (P.Id == Id) return true;
        return false;
    }
    const std::string Args = "/VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log";
    std::unique_ptr<TFileStream> Held;  // the server's file, held by a program that does not run it
};

TEST_F(ServerCloseTest, AServerThatWillNotGoEndsTheRunWithNothingChangedAndIsNamed) {
    struct Case {
        const char* Name;
        std::function<void(ServerCloseTest&)> Arrange;
        std::string Switches;
        std::vector<uint32_t> Asked;   // the processes asked to close
        std::vector<uint32_t> Stayed;  // named as not gone
        int Code = 3;
    };
    using R = posix::TProcessRecord;
    const Case Cases[] = {
        {"without /CLOSESERVER", [](ServerCloseTest& F) { F.Runs(7, R::paCloses); }, "", {}, {}},
        {"a server that refuses", [](ServerCloseTest& F) { F.Runs(7, R::paRefuses, 2, "MAQUINA\\bia"); }, " /CLOSESERVER",
         {7}, {7}},
        {"a server that hangs", [](ServerCloseTest& F) { F.Runs(7, R::paHangs); }, " /CLOSESERVER /CLOSETIMEOUT=1", {7}, {7}},
        // Nobody could ask it: said so, not taken for a refusal.
        {"a server no window of which can be reached", [](ServerCloseTest& F) { F.Runs(7, R::paUnseen, 3); },
         " /CLOSESERVER", {}, {7}},
        // One that says no calls the close off for all: the other is not told to go.
        {"two sessions, one refuses",
         [](ServerCloseTest& F) {
             F.Runs(7, R::paCloses, 1);
             F.Runs(8, R::paRefuses, 2, "MAQUINA\\bia");
         },
         " /CLOSESERVER", {7, 8}, {8}},
        // Held open by a program that does not run it (a backup agent): no
        // server to speak of, a file in use.
        {"the file held, no process",
         [](ServerCloseTest& F) { F.Held = std::make_unique<TFileStream>("C:\\APP\\qxserv32.exe", fmOpenReadShared); },
         " /CLOSESERVER", {}, {}, 5},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Installed();
        C.Arrange(*this);
        const auto Before = Snapshot();
        std::vector<uint32_t> Running;
        for (const TProcess& P : Processes.Running) Running.push_back(P.Id);
        EXPECT_EQ(Run(Args + C.Switches), C.Code);
        Held.reset();
        EXPECT_EQ(Snapshot(), Before);
        EXPECT_EQ(Processes.Asked, C.Asked);
        EXPECT_TRUE(Processes.Starts.empty());
        EXPECT_TRUE(Processes.Ended.empty());
        EXPECT_TRUE(Shell.Launches.empty());
        // Every one of them runs on, none was closed.
        for (uint32_t Id : Running) EXPECT_TRUE(StillRuns(Id)) << Id;
        if (C.Code == 5) {
            EXPECT_FALSE(Logged("O SERVIDOR ESTA ATIVO!")) << Log();
            EXPECT_TRUE(Logged(T::FileInUseByAnother)) << Log();
        } else if (C.Stayed.empty()) {
            EXPECT_TRUE(Logged("O SERVIDOR ESTA ATIVO!")) << Log();
            // A silent run's log says the way out.
            EXPECT_TRUE(Logged(T::ServerRunningSilent)) << Log();
        } else {
            EXPECT_TRUE(Logged(T::ServerDidNotClose)) << Log();
            for (uint32_t Id : C.Stayed) {
                for (const TProcess& P : Processes.Running) {
                    if (P.Id != Id) continue;
                    EXPECT_TRUE(Logged(Who(P.Id, P.Session, P.User))) << Log();
                    const char* Line = P.Answer == R::paUnseen ? T::LogText::ServerUnasked : T::LogText::ServerStayed;
                    EXPECT_TRUE(Logged(FormatMessage1(Line, Who(P.Id, P.Session, P.User)))) << Log();
                }
            }
        }
        EXPECT_TRUE(Logged("C\xF3" "digo de sa\xED" "da: " + std::to_string(C.Code)));
    }
}

TEST_F(ServerCloseTest, EveryServerClosedComesBackAsItRanRunningTheNewProgram) {
    struct Case {
        const char* Name;
        std::function<void(ServerCloseTest&)> Arrange;
        std::string Switches;
        std::vector<uint32_t> Ended;
        std::vector<std::string> StartedAs;  // the account of each start, in order
    };
    using R = posix::TProcessRecord;
    const Case Cases[] = {
        {"one server", [](ServerCloseTest& F) { F.Runs(7, R::paCloses); }, " /CLOSESERVER", {}, {"MAQUINA\\ana"}},
        // A closed server comes back whatever /NOLAUNCH says, and nothing else starts.
        {"with /NOLAUNCH", [](ServerCloseTest& F) { F.Runs(7, R::paCloses); }, " /CLOSESERVER /NOLAUNCH", {},
         {"MAQUINA\\ana"}},
        {"two sessions, two accounts",
         [](ServerCloseTest& F) {
             F.Runs(7, R::paCloses, 1);
             F.Runs(8, R::paCloses, 2, "MAQUINA\\bia");
         },
         " /CLOSESERVER", {}, {"MAQUINA\\ana", "MAQUINA\\bia"}},
        {"one that refuses, ended by force",
         [](ServerCloseTest& F) {
             F.Runs(7, R::paCloses, 1);
             F.Runs(8, R::paRefuses, 2, "MAQUINA\\bia");
         },
         " /CLOSESERVER /FORCECLOSESERVER", {8}, {"MAQUINA\\ana", "MAQUINA\\bia"}},
        {"one that hangs, ended by force", [](ServerCloseTest& F) { F.Runs(7, R::paHangs); },
         " /CLOSESERVER /CLOSETIMEOUT=0 /FORCECLOSESERVER", {7}, {"MAQUINA\\ana"}},
        // It would run with more rights than any of its users.
        {"one as the local system account",
         [](ServerCloseTest& F) {
             F.Runs(7, R::paCloses, 0, "AUTORIDADE NT\\SISTEMA").LocalSystem = true;
             F.Runs(8, R::paCloses, 1);
         },
         " /CLOSESERVER", {}, {"MAQUINA\\ana"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Installed();
        C.Arrange(*this);
        const std::vector<TProcess> Were = Processes.Running;
        EXPECT_EQ(Run(Args + C.Switches), 0) << Log();
        EXPECT_EQ(ReadHostFile(OnC("APP/qxserv32.exe")), "new qxserv32.exe");
        for (const char* Name : qxtest::kData)
            EXPECT_EQ(ReadHostFile(OnC(std::string("APP/") + Name)), std::string("served ") + Name);
        EXPECT_EQ(Processes.Ended, C.Ended);
        std::vector<std::string> StartedAs;
        for (const auto& S : Processes.Starts) {
            StartedAs.push_back(S.User);
            EXPECT_EQ(S.Program, "C:\\APP\\qxserv32.exe");
            EXPECT_EQ(S.Folder, "C:\\APP\\");
            EXPECT_FALSE(S.LocalSystem);
        }
        EXPECT_EQ(StartedAs, C.StartedAs);
        // In the session it ran in.
        for (const auto& S : Processes.Starts) {
            for (const TProcess& P : Were) {
                if (P.User != S.User) continue;
                EXPECT_EQ(S.Session, P.Session);
            }
        }
        // The usual start at the end is theirs: no other server is started.
        EXPECT_TRUE(Shell.Launches.empty());
        for (const TProcess& P : Were) {
            // A start names the new process, and the one it stands for.
            const std::string Line = P.LocalSystem ? FormatMessage1(T::LogText::NotStartedAgain, Who(P.Id, P.Session, P.User)) +
                                                         " (" + T::NotAgainSystem + ")"
                                                   : ", " + Who(P.Id, P.Session, P.User).substr(Who(P.Id, P.Session, P.User).find("sess")) +
                                                         " (" + FormatMessage1(T::InPlaceOf, std::to_string(P.Id)) + ")";
            EXPECT_TRUE(Logged(Line)) << Log();
        }
    }
}

// An upgrade that fails once the server is closed is taken back first, and
// then the earlier server (its program put back byte for byte) comes back.
TEST_F(ServerCloseTest, AnUpgradeThatFailsAfterTheCloseIsTakenBackAndTheEarlierServerComesBack) {
    Installed();
    Runs(7, posix::TProcessRecord::paCloses);
    // The upgrade fails once the whole set is restored, after BACKUP was written.
    TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
        if (Kind == skSetWhole && Written) throw Exception("Erro gravando um Stream");
    };
    // The program as it is the moment the server comes back.
    std::string AtStart;
    Processes.OnStart = [&](TProcess&) { AtStart = ReadHostFile(OnC("APP/qxserv32.exe")); };
    const auto Before = Snapshot();
    EXPECT_EQ(Run(Args + " /CLOSESERVER"), 5) << Log();
    TInstallRecord::OnStep = nullptr;
    EXPECT_EQ(Snapshot(), Before);
    ASSERT_EQ(Processes.Starts.size(), 1u);
    EXPECT_EQ(Processes.Starts[0].User, "MAQUINA\\ana");
    EXPECT_EQ(Processes.Starts[0].Session, 1u);
    EXPECT_EQ(AtStart, "old qxserv32.exe");
    EXPECT_TRUE(Logged(T::EarlierStillInstalled));
    EXPECT_TRUE(Logged(std::string(", ") + "sess\xE3o 1, usu\xE1rio MAQUINA\\ana (" + FormatMessage1(T::InPlaceOf, "7") + ")"))
        << Log();
}

// What is started is what the run left in place, and nothing else: a
// program that another hand changed after the commit is not run as anyone.
TEST_F(ServerCloseTest, AProgramChangedBeforeTheStartIsNotStarted) {
    Installed();
    Runs(7, posix::TProcessRecord::paCloses);
    TInstallRecord::OnStep = [this](TStepKind Kind, bool Written) {
        if (Kind == skCommit && Written) WriteHostFile(OnC("APP/qxserv32.exe"), "somebody else's program");
    };
    EXPECT_EQ(Run(Args + " /CLOSESERVER"), 0);
    TInstallRecord::OnStep = nullptr;
    EXPECT_TRUE(Processes.Starts.empty());
    EXPECT_TRUE(Shell.Launches.empty());
    EXPECT_TRUE(Logged(FormatMessage1(T::LogText::NotStartedAgain, Who(7, 1, "MAQUINA\\ana")) + " (" +
                       T::NotAgainChanged + ")"))
        << Log();
}

// A start that the system refuses is said; the installation stands.
TEST_F(ServerCloseTest, AStartRefusedIsLoggedAndTheInstallStands) {
    Installed();
    Runs(7, posix::TProcessRecord::paCloses);
    Processes.StartFailure = "acesso negado";
    EXPECT_EQ(Run(Args + " /CLOSESERVER"), 0);
    EXPECT_EQ(ReadHostFile(OnC("APP/qxserv32.exe")), "new qxserv32.exe");
    EXPECT_TRUE(Logged(FormatMessage1(T::LogText::NotStartedAgain, Who(7, 1, "MAQUINA\\ana")) + " (acesso negado)"))
        << Log();
}

TEST_F(ServerCloseTest, ARemovalClosesTheServerAndStartsItAgainOnlyWhenNothingWasRemoved) {
    // Removed: it does not come back.
    Installed();
    Runs(7, posix::TProcessRecord::paCloses);
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /CLOSESERVER /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log"), 0) << Log();
    EXPECT_FALSE(fs::exists(OnC("APP/qxserv32.exe")));
    EXPECT_TRUE(Processes.Starts.empty());
    EXPECT_TRUE(Logged(FormatMessage1(T::LogText::NotStartedAgain, Who(7, 1, "MAQUINA\\ana")) + " (" +
                       T::NotAgainRemoved + ")"))
        << Log();

    // Not removed (a file to remove is in use): said before the server is closed.
    Installed();
    Runs(7, posix::TProcessRecord::paCloses);
    TFileStream Busy("C:\\APP\\Confgnet.exe", fmOpenReadShared);
    const auto Before = Snapshot();
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /CLOSESERVER /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log"), 5) << Log();
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_TRUE(Processes.Asked.empty());
    EXPECT_TRUE(Processes.Starts.empty());
    EXPECT_TRUE(StillRuns(7));

    // Refused: nothing removed, the server untouched.
    Installed();
    Runs(7, posix::TProcessRecord::paRefuses);
    const auto Kept = Snapshot();
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /CLOSESERVER /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log"), 3) << Log();
    EXPECT_EQ(Snapshot(), Kept);
    EXPECT_TRUE(StillRuns(7));
}

// Nothing to change, nothing to close; and a repair that puts back only the
// configuration program leaves the running server alone.
TEST_F(ServerCloseTest, ARunThatNeedNotReplaceTheServerLeavesItRunning) {
    Installed();
    MakeMedia("old");
    SealMedia("1.5.2");
    Runs(7, posix::TProcessRecord::paCloses);
    EXPECT_EQ(Run(Args + " /CLOSESERVER"), 0) << Log();
    EXPECT_TRUE(Processes.Asked.empty());
    EXPECT_TRUE(Logged("J\xE1 instalado"));

    fs::remove(OnC("APP/Confgnet.exe"));
    EXPECT_EQ(Run(Args + " /REPAIR"), 0) << Log();
    EXPECT_TRUE(Processes.Asked.empty());
    EXPECT_TRUE(StillRuns(7));
    EXPECT_EQ(ReadHostFile(OnC("APP/Confgnet.exe")), "old Confgnet.exe");
}

// The configuration program keeps its file while it runs: the failure says
// so before anything changes, and no server is closed for nothing.
TEST_F(ServerCloseTest, ARunningConfigurationProgramIsSaidToBeInUseBeforeAnythingChanges) {
    for (const bool Holds : {false, true}) {
        SCOPED_TRACE(Holds ? "running and holding its file" : "running");
        Installed();
        Runs(7, posix::TProcessRecord::paCloses);
        TProcess Config;
        Config.Program = "C:\\APP\\Confgnet.exe";
        Config.Id = 9;
        Processes.Running.push_back(Config);
        std::unique_ptr<TFileStream> Hold;
        if (Holds) Hold = std::make_unique<TFileStream>("C:\\APP\\Confgnet.exe", fmOpenReadShared);
        const auto Before = Snapshot();
        EXPECT_EQ(Run(Args + " /CLOSESERVER"), 5);
        EXPECT_EQ(Snapshot(), Before);
        EXPECT_TRUE(Processes.Asked.empty());
        EXPECT_TRUE(Logged(FormatMessage1(PlatformText::CannotOpenFile, "C:\\APP\\Confgnet.exe") + " | " +
                           T::FileInUseByAnother))
            << Log();
    }
}

}  // namespace
