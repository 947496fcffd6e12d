// The posix backend's processes of a program, on real processes: found by
// the file they run, asked to close with the termination signal, ended when
// they will not go and Force says so, and started again as their account.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/program_processes.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class ProgramProcessesTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        fs::create_directories(OnC("APP"));
        fs::copy_file(QX_NATIVE_STANDIN, OnC("APP/qxserv32"));
        fs::copy_file(QX_NATIVE_STANDIN, OnC("APP/other"));
    }
    void TearDown() override {
        for (pid_t Pid : Started) kill(Pid, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        TScratch::TearDown();
    }
    pid_t Start(const char* Program, const char* Temper = nullptr) {
        const std::string Path = OnC(std::string("APP/") + Program).string();
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addchdir_np(&Actions, OnC("APP").c_str());
        char* Argv[] = {const_cast<char*>(Path.c_str()), const_cast<char*>(Temper), nullptr};
        pid_t Pid = -1;
        EXPECT_EQ(posix_spawn(&Pid, Path.c_str(), &Actions, nullptr, Argv, environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        Started.push_back(Pid);
        // Asked only once it listens.
        const fs::path Ready = OnC("APP/ready-" + std::to_string(Pid));
        for (int Try = 0; Try < 500 && !fs::exists(Ready); ++Try) usleep(10000);
        EXPECT_TRUE(fs::exists(Ready));
        return Pid;
    }
    // The processes found, by id, waited for until there are Count.
    std::vector<uint32_t> FindIds(TProgramProcesses& Processes, std::size_t Count) {
        std::vector<uint32_t> Ids;
        for (int Try = 0; Try < 200; ++Try) {
            Ids.clear();
            for (const TProgramProcess& P : Processes.Find()) Ids.push_back(P.Id);
            std::sort(Ids.begin(), Ids.end());
            if (Ids.size() == Count) break;
            usleep(10000);
        }
        return Ids;
    }
    std::vector<pid_t> Started;
};

TEST_F(ProgramProcessesTest, FindsClosesEndsAndStartsAgainTheProcessesOfOneProgram) {
    const pid_t First = Start("qxserv32");
    const pid_t Second = Start("qxserv32");
    Start("other");  // another program of the same bytes is another program
    TProgramProcesses Processes("C:\\APP\\qxserv32");
    std::vector<uint32_t> Want = {static_cast<uint32_t>(First), static_cast<uint32_t>(Second)};
    std::sort(Want.begin(), Want.end());
    ASSERT_EQ(FindIds(Processes, 2), Want);
    for (const TProgramProcess& P : Processes.Found()) {
        EXPECT_EQ(P.Session, static_cast<uint32_t>(getsid(0)));
        EXPECT_FALSE(P.User.empty());
        EXPECT_FALSE(P.LocalSystem);
    }

    const TCloseResult Result = Processes.Close(10, false);
    EXPECT_EQ(Processes.Way(), cwSignals);
    EXPECT_EQ(Result.Closed.size(), 2u);
    EXPECT_TRUE(Result.Stayed.empty());
    EXPECT_TRUE(fs::exists(OnC("APP/saved")));

    // Started again, in its folder, as the account it ran as: a process of the program once more.
    std::string Cause;
    uint32_t NewId = 0;
    ASSERT_TRUE(Processes.StartAs(Result.Closed[0], "C:\\APP\\", Cause, NewId)) << Cause;
    TProgramProcesses Again("C:\\APP\\qxserv32");
    const std::vector<uint32_t> Now = FindIds(Again, 1);
    ASSERT_EQ(Now.size(), 1u);
    // The id it names is the new process's, and it has the arguments it had.
    EXPECT_EQ(Now[0], NewId);
    EXPECT_EQ(Again.Found()[0].Arguments, Result.Closed[0].Arguments);
    Started.push_back(static_cast<pid_t>(Now[0]));
    EXPECT_TRUE(std::find(Want.begin(), Want.end(), Now[0]) == Want.end());
}

TEST_F(ProgramProcessesTest, OneThatWillNotGoStaysUnlessForced) {
    const pid_t Stubborn = Start("qxserv32", "stubborn");
    TProgramProcesses Processes("C:\\APP\\qxserv32");
    ASSERT_EQ(FindIds(Processes, 1), std::vector<uint32_t>{static_cast<uint32_t>(Stubborn)});
    TCloseResult Result = Processes.Close(0, false);
    ASSERT_EQ(Result.Stayed.size(), 1u);
    EXPECT_EQ(Result.Stayed[0].Id, static_cast<uint32_t>(Stubborn));
    EXPECT_EQ(kill(Stubborn, 0), 0);
    Result = Processes.Close(0, true);
    ASSERT_EQ(Result.Ended.size(), 1u);
    EXPECT_TRUE(Result.Stayed.empty());
    EXPECT_FALSE(fs::exists(OnC("APP/saved")));
}

}  // namespace
