// The run's log: its lines, its default file, and its silence when it cannot be written.
#include <cerrno>
#include <filesystem>

#include "installer/install_log.h"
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

    // Opened again, the file starts afresh.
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

}  // namespace
