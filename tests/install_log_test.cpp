// The run's log: its lines, its default file, and its silence when it cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "installer/install_log.h"
#include "installer/setup_run.h"
#include "platform/messages.h"
#include "test_support.h"

namespace {

using qxtest::ReadHostFile;

class InstallLogTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        Log.Clock = [] { return std::string("2026-12-15 10:20:30"); };
    }
    TInstallLog Log;
};

TEST_F(InstallLogTest, OneTimedLineAStepWithMessagesKeptOnTheirLine) {
    ASSERT_TRUE(Log.Open("C:\\setup.log"));
    Log.Add("Linha de comando: /VERYSILENT");
    Log.Add("            O SERVIDOR ESTA ATIVO! \rPara instalar\r\nfim\n");
    EXPECT_EQ(ReadHostFile(OnC("setup.log")),
              "2026-12-15 10:20:30  Linha de comando: /VERYSILENT\r\n"
              "2026-12-15 10:20:30              O SERVIDOR ESTA ATIVO!  | Para instalar | fim | \r\n");
    EXPECT_EQ(Log.FileName(), "C:\\setup.log");

    // Opened again, the file starts afresh (emptied on the handle that was checked).
    Log.Close();
    TInstallLog Again;
    Again.Clock = Log.Clock;
    ASSERT_TRUE(Again.Open("C:\\SETUP.LOG"));
    Again.Add("x");
    EXPECT_EQ(ReadHostFile(OnC("setup.log")), "2026-12-15 10:20:30  x\r\n");
}

TEST_F(InstallLogTest, DefaultFileIsANewOneInTheFolder) {
    qxtest::WriteHostFile(OnC("TEMP/Setup Log 2026-12-15 #001.txt"), "an earlier run");
    ASSERT_TRUE(Log.OpenNew("C:\\TEMP"));
    EXPECT_EQ(Log.FileName(), "C:\\TEMP\\Setup Log 2026-12-15 #002.txt");
    Log.Add("a");
    EXPECT_EQ(ReadHostFile(OnC("TEMP/Setup Log 2026-12-15 #001.txt")), "an earlier run");
    EXPECT_EQ(ReadHostFile(OnC("TEMP/Setup Log 2026-12-15 #002.txt")), "2026-12-15 10:20:30  a\r\n");
}

TEST_F(InstallLogTest, ALogThatCannotBeWrittenFallsSilent) {
    // No such folder: nothing is made, and adding lines is harmless.
    EXPECT_FALSE(Log.Open("C:\\NONE\\setup.log"));
    EXPECT_FALSE(Log.OpenNew("C:\\NONE"));
    EXPECT_FALSE(Log.OpenNew(""));
    EXPECT_NO_THROW(Log.Add("lost"));
    EXPECT_FALSE(Log.Writing());

    // The disk fills after the first line: the rest is dropped without a failure.
    ASSERT_TRUE(Log.Open("C:\\setup.log"));
    Log.Add("first");
    posix::Syscalls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_NO_THROW(Log.Add("second"));
    posix::Syscalls() = posix::RealSyscalls();
    EXPECT_FALSE(Log.Writing());
    EXPECT_NO_THROW(Log.Add("third"));
    EXPECT_EQ(ReadHostFile(OnC("setup.log")), "2026-12-15 10:20:30  first\r\n");
}

// Whatever another user leaves at the log's name (a link to a file of the
// machine's, a second name of one, a folder) never leads the log's writes
// there: the file outside stays byte for byte and mode for mode, and the run
// logs to a new file of its temporary folder, saying why.
TEST_F(InstallLogTest, WhatOthersLeaveAtTheLogsNameIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    const std::string Outside = "machine file, not the log's";
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        const char* Why;  // nullptr: the file is the log's own
    };
    const Case Cases[] = {
        {"a symbolic link to a file outside", [this] { fs::create_symlink(OnC("outside.dat"), OnC("LOGS/setup.log")); },
         PlatformText::CauseLink},
        {"a link that leads nowhere yet", [this] { fs::create_symlink(OnC("nothing.dat"), OnC("LOGS/setup.log")); },
         PlatformText::CauseLink},
        {"a second name of a file outside", [this] { fs::create_hard_link(OnC("outside.dat"), OnC("LOGS/setup.log")); },
         PlatformText::CauseOtherName},
        {"a folder", [this] { fs::create_directories(OnC("LOGS/setup.log")); }, PlatformText::CauseIsAFolder},
        {"a plain file of its own", [this] { qxtest::WriteHostFile(OnC("LOGS/setup.log"), "an earlier run's log"); },
         nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC("LOGS"));
        fs::remove_all(OnC("TEMP"));
        fs::remove(OnC("outside.dat"));
        fs::remove(OnC("nothing.dat"));
        fs::create_directories(OnC("LOGS"));
        fs::create_directories(OnC("TEMP"));
        qxtest::WriteHostFile(OnC("outside.dat"), Outside);
        ASSERT_EQ(chmod(OnC("outside.dat").c_str(), 0600), 0);
        C.Plant();

        TInstallLog Named;
        EXPECT_EQ(Named.Open("C:\\LOGS\\setup.log"), C.Why == nullptr);
        if (C.Why) {
            EXPECT_EQ(Named.Why(), C.Why);
        }
        Named.Add("line");
        Named.Close();

        // A whole run: the log goes where it may, and says where it was asked to go.
        setenv("TMPDIR", OnC("TEMP").c_str(), 1);
        EXPECT_EQ(RunSetup("/VERYSILENT /BOGUS /LOG=C:\\LOGS\\setup.log", nullptr), 1);
        unsetenv("TMPDIR");
        std::vector<fs::path> Defaults;
        for (const auto& E : fs::directory_iterator(OnC("TEMP"))) Defaults.push_back(E.path());
        if (C.Why) {
            ASSERT_EQ(Defaults.size(), 1u);
            const std::string Text = ReadHostFile(Defaults[0]);
            EXPECT_NE(Text.find(std::string("Log n\xE3o gravado em C:\\LOGS\\setup.log: ele vai para este arquivo (") +
                                C.Why + ")"),
                      std::string::npos)
                << Text;
        } else {
            EXPECT_TRUE(Defaults.empty());
            const std::string Text = ReadHostFile(OnC("LOGS/setup.log"));
            EXPECT_EQ(Text.find("an earlier run"), std::string::npos);
            EXPECT_NE(Text.find("Linha de comando: /VERYSILENT /BOGUS"), std::string::npos);
        }
        EXPECT_EQ(ReadHostFile(OnC("outside.dat")), Outside);
        struct stat St = {};
        ASSERT_EQ(stat(OnC("outside.dat").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0600u);
        EXPECT_FALSE(fs::exists(OnC("nothing.dat")));
    }
}

// The default log is made new under a fresh name: a link someone put at the
// next free-looking name is passed over, never opened.
TEST_F(InstallLogTest, TheDefaultLogPassesOverWhatIsAtItsNames) {
    namespace fs = std::filesystem;
    fs::create_directories(OnC("TEMP"));
    qxtest::WriteHostFile(OnC("outside.dat"), "outside");
    fs::create_symlink(OnC("outside.dat"), OnC("TEMP/Setup Log 2026-12-15 #001.txt"));
    fs::create_symlink(OnC("nowhere.dat"), OnC("TEMP/Setup Log 2026-12-15 #002.txt"));
    ASSERT_TRUE(Log.OpenNew("C:\\TEMP"));
    EXPECT_EQ(Log.FileName(), "C:\\TEMP\\Setup Log 2026-12-15 #003.txt");
    Log.Add("a");
    EXPECT_EQ(ReadHostFile(OnC("outside.dat")), "outside");
    EXPECT_FALSE(fs::exists(OnC("nowhere.dat")));
}

}  // namespace
