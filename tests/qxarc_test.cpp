// qxarc as scripts and people use it: exit codes, the list format, and packs
// that come back whole across volumes.
#include <sys/wait.h>

#include <regex>

#include "test_support.h"

namespace {

struct TResult {
    int Status;
    std::string Out;
    std::string Err;
};

class QxarcTest : public qxtest::TScratch {
protected:
    // Runs qxarc in the scratch folder with no terminal attached.
    TResult Run(const std::string& Args) {
        std::string Command = "cd '" + Root.string() + "' && '" QXARC_PATH "' " + Args + " >out.txt 2>err.txt </dev/null";
        int Raw = std::system(Command.c_str());
        return {WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qxtest::ReadHostFile(Root / "out.txt"),
                qxtest::ReadHostFile(Root / "err.txt")};
    }
    void MakeTree() {
        std::string Noise(300000, '\0');
        unsigned Seed = 99;
        for (auto& C : Noise) C = static_cast<char>((Seed = Seed * 1103515245u + 12345u) >> 24);
        qxtest::WriteHostFile(Root / "tree/bin/noise.bin", Noise);
        std::string Text;
        for (int I = 0; I < 20000; ++I) Text += "linha " + std::to_string(I) + " do registro\n";
        qxtest::WriteHostFile(Root / "tree/doc/texto.txt", Text);
        qxtest::WriteHostFile(Root / "tree/doc/Instala\xC3\xA7\xC3\xA3o.txt", "acentos");
        qxtest::WriteHostFile(Root / "tree/empty.dat", "");
    }
};

TEST_F(QxarcTest, PackThenExtractAcrossVolumesGivesBackTheSameTree) {
    MakeTree();
    std::filesystem::last_write_time(Root / "tree/doc/texto.txt",
                                     std::filesystem::last_write_time(Root / "tree/doc/texto.txt") -
                                         std::chrono::hours(24 * 400));
    std::filesystem::create_directories(Root / "media");
    TResult Packed = Run("pack -o media/SERVER15.CAB --title Demo --volume-size 64 tree");
    ASSERT_EQ(Packed.Status, 0) << Packed.Err;
    int Volumes = 0;
    for (auto& E : std::filesystem::directory_iterator(Root / "media")) {
        ++Volumes;
        EXPECT_LE(E.file_size(), 64u * 1024) << E.path();
    }
    EXPECT_GE(Volumes, 4);
    EXPECT_TRUE(std::filesystem::exists(Root / "media/SERVER15.002"));

    TResult Extracted = Run("extract --full-path media/SERVER15.CAB out");
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Err;
    for (auto& E : std::filesystem::recursive_directory_iterator(Root / "tree")) {
        if (!E.is_regular_file()) continue;
        auto Copy = Root / "out" / std::filesystem::relative(E.path(), Root / "tree");
        EXPECT_EQ(qxtest::ReadHostFile(Copy), qxtest::ReadHostFile(E.path())) << Copy;
        auto Seconds = [](std::filesystem::file_time_type T) {
            return static_cast<double>(
                std::chrono::duration_cast<std::chrono::seconds>(T.time_since_epoch()).count());
        };
        // DOS stamps keep even seconds.
        EXPECT_NEAR(Seconds(std::filesystem::last_write_time(Copy)), Seconds(E.last_write_time()), 2) << Copy;
    }

    TResult Tested = Run("test media/SERVER15.CAB");
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    EXPECT_EQ(Tested.Err, "");  // no progress line without a terminal
}

TEST_F(QxarcTest, ListPrintsOneLinePerEntryInArchiveOrder) {
    MakeTree();
    ASSERT_EQ(Run("pack -o set.cab --prefix 'D:\\APP\\' tree").Status, 0);
    TResult Listed = Run("list set.cab");
    ASSERT_EQ(Listed.Status, 0) << Listed.Err;
    std::regex Line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (\d+) (.*))");
    std::vector<std::string> Names;
    std::istringstream In(Listed.Out);
    for (std::string L; std::getline(In, L);) {
        std::smatch M;
        ASSERT_TRUE(std::regex_match(L, M, Line)) << L;
        Names.push_back(M[3]);
        if (M[3] == "D:\\APP\\bin\\noise.bin") {
            EXPECT_EQ(M[2], "300000");
        }
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"D:\\APP\\bin\\noise.bin", "D:\\APP\\doc\\Instala\xC3\xA7\xC3\xA3o.txt",
                                               "D:\\APP\\doc\\texto.txt", "D:\\APP\\empty.dat"}));
}

TEST_F(QxarcTest, FailuresHaveTheirExitStatusAndMessage) {
    MakeTree();
    std::filesystem::create_directories(Root / "media");
    ASSERT_EQ(Run("pack -o media/SERVER15.CAB --volume-size 64 tree").Status, 0);
    std::filesystem::rename(Root / "media/SERVER15.003", Root / "SERVER15.003");

    TResult Missing = Run("extract media/SERVER15.CAB out");
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_NE(Missing.Err.find("media/SERVER15.003"), std::string::npos) << Missing.Err;
    EXPECT_EQ(Run("test media/SERVER15.CAB").Status, 1);
    // --volumes names the folder where the missing disk is.
    EXPECT_EQ(Run("test --volumes . media/SERVER15.CAB").Status, 0);

    qxtest::WriteHostFile(Root / "bad.cab", std::string("\x01\0\0\0", 4));
    TResult Bad = Run("extract bad.cab out");
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_NE(Bad.Err.find("N\xC3\xA3o foi poss\xC3\xADvel ler o arquivo !"), std::string::npos) << Bad.Err;

    for (const char* Usage : {"", "frobnicate x", "extract", "extract --mode sometimes a.cab", "pack tree",
                              "pack -o x.cab --volume-size none tree", "list a b"})
        EXPECT_EQ(Run(Usage).Status, 2) << Usage;
    EXPECT_EQ(Run("--version").Status, 0);
}

TEST_F(QxarcTest, VolumesThatLeadBackToAnEarlierDiskEndWithTheLoopMessage) {
    // The second volume's marker announces disk 002 again: without a person to
    // ask, every command stops at the second visit instead of going round.
    qxtest::WriteHostFile(Root / "media/SERVER15.CAB", qxtest::TBytes().Header()
                              .Entry("C:\\S\\a.txt", 0, {"one"}).Name("NEXT:DISK002").Data);
    qxtest::WriteHostFile(Root / "media/SERVER15.002",
                          qxtest::TBytes().Stream({"+again"}).Name("NEXT:DISK002").Data);
    for (const char* Command : {"extract media/SERVER15.CAB out", "test media/SERVER15.CAB", "list media/SERVER15.CAB"}) {
        SCOPED_TRACE(Command);
        TResult Looped = Run(Command);
        EXPECT_EQ(Looped.Status, 1);
        EXPECT_NE(Looped.Err.find("j\xC3\xA1 foi lido: os volumes voltam a um disco anterior"), std::string::npos)
            << Looped.Err;
        EXPECT_NE(Looped.Err.find("media/SERVER15.002"), std::string::npos) << Looped.Err;
    }
    // The file the loop cut is not left behind.
    EXPECT_FALSE(std::filesystem::exists(Root / "out/a.txt"));
}

TEST_F(QxarcTest, PackRefusesNamesCodePage1252CannotHold) {
    qxtest::WriteHostFile(Root / "tree/\xE4\xB8\xAD.txt", "x");
    TResult Packed = Run("pack -o set.cab tree");
    EXPECT_EQ(Packed.Status, 1);
    EXPECT_NE(Packed.Err.find("\xE4\xB8\xAD.txt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Root / "set.cab"));
}

}  // namespace
