// qxarc as scripts and people use it: exit codes, the list format, and packs
// that come back whole across volumes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>

#include "test_support.h"

namespace {

// Runs the qxarc program as a separate process and judges it by exit status, output and the files
// it leaves. Most tests build a tree or a hand-made set under the scratch folder, call Run, and
// compare what comes back. Two tests fork the program themselves to interrupt it, as Run returns
// only when the command has ended. Status 0 is success, 1 a failed run, 2 a usage failure and 130
// an interruption.
struct TResult {
    int Status;
    std::string Out;
    std::string Err;
};

class QxarcTest : public qxtest::TScratch {
protected:
    // Runs qxarc in the scratch folder with no terminal attached.
    TResult Run(const std::string& Args) {
        // Args reaches the shell as it stands, so a caller must quote an argument with spaces,
        // backslashes or nothing in it.
        std::string Command = "cd '" + Root.string() + "' && '" QXARC_PATH "' " + Args + " >out.txt 2>err.txt </dev/null";
        int Raw = std::system(Command.c_str());
        // -1 stands for a shell that did not exit normally, and equals none of the statuses the
        // tests expect.
        return {WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qxtest::ReadHostFile(Root / "out.txt"),
                qxtest::ReadHostFile(Root / "err.txt")};
    }
    // Four files with a part each: data that hardly shrinks, text that shrinks well, an accented
    // name and an empty file.
    void MakeTree() {
        std::string Noise(300000, '\0');
        unsigned Seed = 99;
        // A linear congruential generator with a fixed seed gives the same bytes in each run.
        // Unsigned arithmetic wraps by definition, and the top byte is taken because the low bits
        // of such a generator repeat after a few steps.
        for (auto& C : Noise) C = static_cast<char>((Seed = Seed * 1103515245u + 12345u) >> 24);
        qxtest::WriteHostFile(Root / "tree/bin/noise.bin", Noise);
        std::string Text;
        for (int I = 0; I < 20000; ++I) Text += "linha " + std::to_string(I) + " do registro\n";
        qxtest::WriteHostFile(Root / "tree/doc/texto.txt", Text);
        // The name is UTF-8 on the host, and its letters all exist in code page 1252, which pack
        // requires.
        qxtest::WriteHostFile(Root / "tree/doc/Instala\xC3\xA7\xC3\xA3o.txt", "acentos");
        qxtest::WriteHostFile(Root / "tree/empty.dat", "");
    }
};

TEST_F(QxarcTest, PackThenExtractAcrossVolumesGivesBackTheSameTree) {
    MakeTree();
    // Sets the stamp 400 days back, so a file stamped with the moment of extraction could not pass
    // the comparison below.
    std::filesystem::last_write_time(Root / "tree/doc/texto.txt",
                                     std::filesystem::last_write_time(Root / "tree/doc/texto.txt") -
                                         std::chrono::hours(24 * 400));
    std::filesystem::create_directories(Root / "media");
    TResult Packed = Run("pack -o media/SERVER15.CAB --title Demo --volume-size 64 --verify tree");
    ASSERT_EQ(Packed.Status, 0) << Packed.Err;
    EXPECT_NE(Packed.Out.find("verified: 4 files read back"), std::string::npos) << Packed.Out;
    int Volumes = 0;
    // Each file in the folder is counted and held to the limit of 64 KiB, the manifest included.
    for (auto& E : std::filesystem::directory_iterator(Root / "media")) {
        ++Volumes;
        EXPECT_LE(E.file_size(), 64u * 1024) << E.path();
    }
    // The noise alone is 300000 bytes, about 4.6 times 65536, so it cannot fit in a few volumes.
    EXPECT_GE(Volumes, 4);
    EXPECT_TRUE(std::filesystem::exists(Root / "media/SERVER15.002"));

    // With --full-path the folders bin and doc come back too, which lets the loop match files by
    // relative path.
    TResult Extracted = Run("extract --full-path media/SERVER15.CAB out");
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Err;
    for (auto& E : std::filesystem::recursive_directory_iterator(Root / "tree")) {
        if (!E.is_regular_file()) continue;
        auto Copy = Root / "out" / std::filesystem::relative(E.path(), Root / "tree");
        EXPECT_EQ(qxtest::ReadHostFile(Copy), qxtest::ReadHostFile(E.path())) << Copy;
        // Only the difference of two stamps is used, so it does not matter where the file clock
        // starts counting.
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
    // The prefix stands before each relative path: bin/noise.bin becomes D:\APP\bin\noise.bin.
    ASSERT_EQ(Run("pack -o set.cab --verify --prefix 'D:\\APP\\' tree").Status, 0);
    TResult Listed = Run("list set.cab");
    ASSERT_EQ(Listed.Status, 0) << Listed.Err;
    // Date and time, size, then the rest of the line as the name, so a name with spaces still
    // matches.
    std::regex Line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (\d+) (.*))");
    std::vector<std::string> Names;
    std::istringstream In(Listed.Out);
    for (std::string L; std::getline(In, L);) {
        std::smatch M;
        // Any line of another form fails the test, so list may print no heading or total here.
        ASSERT_TRUE(std::regex_match(L, M, Line)) << L;
        Names.push_back(M[3]);
        // The size shown is that of the original file, not of its packed data.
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
    ASSERT_EQ(Run("pack -o media/SERVER15.CAB --volume-size 64 --verify tree").Status, 0);
    // The third volume moves up to Root, out of the set's folder but still in reach of the
    // --volumes run below.
    std::filesystem::rename(Root / "media/SERVER15.003", Root / "SERVER15.003");

    TResult Missing = Run("extract media/SERVER15.CAB out");
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_NE(Missing.Err.find("media/SERVER15.003"), std::string::npos) << Missing.Err;
    EXPECT_EQ(Run("test media/SERVER15.CAB").Status, 1);
    // --volumes names the folder where the missing disk is.
    EXPECT_EQ(Run("test --volumes . media/SERVER15.CAB").Status, 0);

    // The length is given because the literal contains zero bytes; without it the string would end
    // after the first byte.
    qxtest::WriteHostFile(Root / "bad.cab", std::string("\x01\0\0\0", 4));
    TResult Bad = Run("extract bad.cab out");
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_NE(Bad.Err.find("N\xC3\xA3o foi poss\xC3\xADvel ler o arquivo !"), std::string::npos) << Bad.Err;

    // The three sizes fail differently: the first fits in 64 signed bits but overflows when turned
    // from KiB into bytes, the second fits in no 64-bit integer, and the third is negative.
    for (const char* Usage : {"", "frobnicate x", "extract", "extract --mode sometimes a.cab", "pack tree",
                              "pack -o x.cab --volume-size none tree", "list a b",
                              "pack -o x.cab --volume-size 9223372036854775807 tree",
                              "pack -o x.cab --volume-size 99999999999999999999 tree",
                              "pack -o x.cab --volume-size -5 tree"})
        EXPECT_EQ(Run(Usage).Status, 2) << Usage;
    EXPECT_EQ(Run("--version").Status, 0);
}

// A set of two volumes by hand: big.bin begins in the first and ends in the
// second, small.txt follows it there.
std::pair<std::string, std::string> CutSet(const std::string& Big) {
    // For 100000 bytes the first volume takes a.txt and the first 20000 of big.bin, and the second
    // the other 80000 in four pieces. Big must be longer than 20000 bytes, or nothing is left to
    // continue.
    qxtest::TBytes First, Second;
    First.Header().Entry("C:\\S\\a.txt", 0, {"alpha"}).Entry("C:\\S\\big.bin", qxtest::Stamp(2020, 1, 1, 0, 0, 0),
                                                             {Big.substr(0, 20000)});
    // The marker takes the place of the closing zero that ends the second volume: it says that the
    // set goes on and what the next disk is called.
    First.Name("NEXT:DISK002");
    std::vector<std::string> Rest;
    for (std::size_t At = 20000; At < Big.size(); At += 20000) Rest.push_back(Big.substr(At, 20000));
    Second.Stream(Rest).Entry("C:\\S\\small.txt", 0, {"small"}).Int(0);
    return {First.Data, Second.Data};
}

TEST_F(QxarcTest, ACutFileIsNeverLeftShortAndComesBackWholeWithTheVolume) {
    const std::string Big = qxtest::Noise(100000, 5);
    auto [First, Second] = CutSet(Big);
    qxtest::WriteHostFile(Root / "media/SET.CAB", First);
    // An earlier file of the same name shows whether extract touches the target before the new
    // contents are complete.
    qxtest::WriteHostFile(Root / "out/big.bin", "earlier");

    TResult Missing = Run("extract media/SET.CAB out");
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_NE(Missing.Err.find("out/big.bin"), std::string::npos) << Missing.Err;
    // The 20000 bytes already read must not have reached big.bin. The file finished before the
    // cut, a.txt, is kept.
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/big.bin"), "earlier");
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/a.txt"), "alpha");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root / "out"), {}), 2);  // no temporary

    // The earlier file keeps its own (recent) stamp: only "all" replaces it.
    qxtest::WriteHostFile(Root / "media/SET.002", Second);
    TResult Whole = Run("extract --mode all media/SET.CAB out");
    EXPECT_EQ(Whole.Status, 0) << Whole.Err;
    // Compared inside EXPECT_TRUE so that a failure does not print 100000 bytes of noise.
    EXPECT_TRUE(qxtest::ReadHostFile(Root / "out/big.bin") == Big);
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/small.txt"), "small");
}

TEST_F(QxarcTest, AnInterruptionMidFileLeavesNoShortFile) {
    const std::string Big = qxtest::Noise(100000, 6);
    auto [First, Second] = CutSet(Big);
    qxtest::WriteHostFile(Root / "media/SET.CAB", First);
    qxtest::WriteHostFile(Root / "out/big.bin", "earlier");
    // The second volume arrives through a pipe, so that the signal comes
    // while big.bin is being written.
    ASSERT_EQ(mkfifo((Root / "media/SET.002").c_str(), 0600), 0);
    // Without this, writing to the pipe after qxarc has closed it would kill the test process; now
    // write returns an error and the loop below ends.
    signal(SIGPIPE, SIG_IGN);
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // The child leaves through _exit, so it runs none of the test program's own exit handlers.
        // 99 and 98 mark a child that never became qxarc and cannot be confused with 130.
        if (chdir(Root.c_str()) != 0) _exit(99);
        int Null = open("/dev/null", O_RDWR);
        dup2(Null, 0);
        dup2(Null, 1);
        dup2(Null, 2);
        // execl returns only when it fails, so the line after it is reached in that case alone.
        execl(QXARC_PATH, "qxarc", "extract", "media/SET.CAB", "out", static_cast<char*>(nullptr));
        _exit(98);
    }
    // Opening blocks until qxarc opens the volume, long after it began catching signals.
    int Pipe = open((Root / "media/SET.002").c_str(), O_WRONLY);
    ASSERT_GE(Pipe, 0);
    // Well short of the 80000 bytes big.bin still lacks, so the file must be unfinished when the
    // signal comes. Noise does not pack small enough to change that.
    ASSERT_EQ(write(Pipe, Second.data(), 30000), 30000);
    kill(Child, SIGINT);
    // Goes on feeding the volume, so a run that ignored the signal would get all its data, finish
    // big.bin and be found out below.
    for (std::size_t At = 30000; At < Second.size();) {
        ssize_t N = write(Pipe, Second.data() + At, Second.size() - At);
        if (N <= 0) break;  // qxarc stopped reading
        At += static_cast<std::size_t>(N);
    }
    // Closed before the wait: a reader still waiting for data then sees the end of the pipe, and
    // the two processes cannot wait for each other.
    close(Pipe);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    // qxarc must exit by itself, not be killed by the signal. 130 is 128 plus SIGINT's number, 2,
    // as shells report it.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 130);
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/big.bin"), "earlier");
    // small.txt follows big.bin in the second volume, so finding it would mean that extraction
    // went on after the signal.
    EXPECT_FALSE(std::filesystem::exists(Root / "out/small.txt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root / "out"), {}), 2);  // a.txt, big.bin
}

TEST_F(QxarcTest, EachFileThatFailsIsNamedWithItsCauseAndTheRunFails) {
    // The entry that can be written stands between the two that cannot, so the run must carry on
    // after a failure.
    qxtest::WriteHostFile(Root / "set.cab", qxtest::TBytes().Header()
                                                .Entry("C:\\S\\blocked\\x.txt", 0, {"x"})
                                                .Entry("C:\\S\\fine\\y.txt", 0, {"y"})
                                                .Entry("C:\\S\\blocked\\z.txt", 0, {"z"}).Int(0).Data);
    // A plain file where the folder out/S/blocked is needed, which makes both entries beneath it
    // fail.
    qxtest::WriteHostFile(Root / "out/S/blocked", "a file in the way");
    TResult R = Run("extract --full-path set.cab out");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/S/fine/y.txt"), "y");
    for (const char* Name : {"out/S/blocked/x.txt: ", "out/S/blocked/z.txt: "})
        EXPECT_NE(R.Err.find(Name), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("(parte do caminho n\xC3\xA3o \xC3\xA9 uma pasta)"), std::string::npos) << R.Err;
    // One restored and two not account for the three entries; one success does not turn the status
    // into 0.
    EXPECT_NE(R.Out.find("1 files restored"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("2 files not restored"), std::string::npos) << R.Out;

    // A destination that is a file: nothing can be written, and that is a failure.
    qxtest::WriteHostFile(Root / "plain", "file");
    EXPECT_EQ(Run("extract set.cab plain").Status, 1);
}

TEST_F(QxarcTest, WithoutADestinationNothingIsWrittenOutsideTheDriveFolders) {
    const std::string Outside = (Root / "away").string();
    // One name climbs with .. and one is a host path with forward slashes. The ordinary third
    // entry shows that the run goes on past them.
    qxtest::WriteHostFile(Root / "work/set.cab",
                          qxtest::TBytes().Header()
                              .Entry("C:\\..\\..\\PWNED_dotdot.txt", 0, {"x"})
                              .Entry(Outside + "/PWNED_slash.txt", 0, {"x"})
                              .Entry("C:\\S\\good.txt", 0, {"good"}).Int(0).Data);
    std::filesystem::create_directories(Root / "away");
    std::filesystem::create_directories(Root / "work/drive_c");  // drive C: of a run in work
    // Run would start in Root; this has to start in work, because without a destination drive C:
    // is looked for from there. The messages go to Root, outside the folders being checked.
    std::string Command = "cd '" + (Root / "work").string() + "' && '" QXARC_PATH "' extract set.cab >/dev/null 2>'" +
                          (Root / "err.txt").string() + "' </dev/null";
    int Raw = std::system(Command.c_str());
    EXPECT_EQ(WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, 1);
    EXPECT_EQ(qxtest::ReadHostFile(Root / "work/drive_c/S/good.txt"), "good");
    // From work/drive_c two steps up is Root and one step up is work, so both places are checked.
    EXPECT_FALSE(std::filesystem::exists(Root / "PWNED_dotdot.txt"));
    EXPECT_FALSE(std::filesystem::exists(Root / "work/PWNED_dotdot.txt"));
    // The folder was made beforehand, so a missing folder cannot be why nothing was written there.
    EXPECT_TRUE(std::filesystem::is_empty(Root / "away"));
    EXPECT_NE(qxtest::ReadHostFile(Root / "err.txt").find("PWNED_dotdot.txt"), std::string::npos);
}

TEST_F(QxarcTest, HostPathsAreTakenAsTheyAreTyped) {
    // The literal is split because d is a hex digit: joined, \xBAd would be read as one escape.
    qxtest::WriteHostFile(Root / "tree/f.txt", "conte\xC3\xBA" "do");
    struct Case {
        const char* Output;     // pack -o
        const char* Dest;       // extract's DESTDIR
        const char* Restored;   // where f.txt lands, from the scratch folder
    };
    // The second and third rows use letters that code page 1252 lacks, for the output and the
    // destination. Dest goes to the shell unquoted, so the last row brings its own quotes to keep
    // the backslash.
    const Case Cases[] = {
        {"new/deep/X.CAB", "plain", "plain/f.txt"},
        {"\xCE\xA9mega/X.CAB", "u8/\xE6\x97\xA5\xE6\x9C\xAC", "u8/\xE6\x97\xA5\xE6\x9C\xAC/f.txt"},
        {"\xE7\x9C\x9F/X.CAB", "'back\\slash'", "back\\slash/f.txt"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Output);
        TResult Packed = Run(std::string("pack -o '") + C.Output + "' --verify tree");
        ASSERT_EQ(Packed.Status, 0) << Packed.Err;
        // None of the output folders exists before the run, so pack has to create them, two levels
        // deep in the first row.
        EXPECT_TRUE(std::filesystem::exists(Root / C.Output));
        TResult Extracted = Run(std::string("extract '") + C.Output + "' " + C.Dest);
        EXPECT_EQ(Extracted.Status, 0) << Extracted.Err;
        EXPECT_EQ(qxtest::ReadHostFile(Root / C.Restored), "conte\xC3\xBA" "do");
        // list works from inside a folder whose name is not code page 1252.
        TResult Listed = Run(std::string("list '") + C.Output + "'");
        EXPECT_EQ(Listed.Status, 0) << Listed.Err;
    }
    // On the host a backslash is an ordinary character of a name; this path would exist if it had
    // been taken for a separator.
    EXPECT_FALSE(std::filesystem::exists(Root / "back/slash"));
}

TEST_F(QxarcTest, ListShowsControlCharactersEscaped) {
    // The name holds an escape, a bell, a line feed and byte 0x81, which code page 1252 leaves
    // without a character. The literal is split after \x07 because b would count as another hex
    // digit.
    qxtest::WriteHostFile(Root / "set.cab", qxtest::TBytes().Header()
                                                .Entry("C:\\S\\a\x1B]0;owned\x07" "b\nc\x81.txt", 0, {"x"}).Int(0).Data);
    TResult Listed = Run("list set.cab");
    ASSERT_EQ(Listed.Status, 0) << Listed.Err;
    // Printed raw, the escape sequence would reach the user's terminal, and the line feed would
    // split the entry in two.
    EXPECT_NE(Listed.Out.find("C:\\S\\a\\x1B]0;owned\\x07b\\x0Ac\\x81.txt\n"), std::string::npos) << Listed.Out;
    EXPECT_EQ(std::count(Listed.Out.begin(), Listed.Out.end(), '\n'), 1);
}

TEST_F(QxarcTest, PackRefusesPrefixesThatAreNotADriveAndItsBackslash) {
    qxtest::WriteHostFile(Root / "tree/docs/readme.txt", "r");
    // In the shell these are: nothing, no drive, a drive without a backslash, a folder without its
    // final backslash, no drive but two backslashes, and a doubled backslash after the drive. They
    // end with status 1, not the 2 of a usage failure.
    for (const char* Prefix : {"''", "'docs\\'", "'C:'", "'C:\\APP'", "'\\\\'", "'C:\\\\'"}) {
        SCOPED_TRACE(Prefix);
        EXPECT_EQ(Run(std::string("pack -o p.cab --prefix ") + Prefix + " tree").Status, 1);
        EXPECT_FALSE(std::filesystem::exists(Root / "p.cab"));
    }
    ASSERT_EQ(Run("pack -o p.cab --prefix 'D:\\APP\\' tree").Status, 0);
    ASSERT_EQ(Run("extract --full-path p.cab out").Status, 0);
    // The drive letter is dropped under a destination, while the prefix's folder APP is kept.
    EXPECT_EQ(qxtest::ReadHostFile(Root / "out/APP/docs/readme.txt"), "r");
}

TEST_F(QxarcTest, VolumesThatLeadBackToAnEarlierDiskEndWithTheLoopMessage) {
    // The second volume's marker announces disk 002 again: without a person to
    // ask, every command stops at the second visit instead of going round.
    qxtest::WriteHostFile(Root / "media/SERVER15.CAB", qxtest::TBytes().Header()
                              .Entry("C:\\S\\a.txt", 0, {"one"}).Name("NEXT:DISK002").Data);
    // The marker names the very volume it stands in. The first volume leads here once, and
    // following this marker would be the second visit.
    qxtest::WriteHostFile(Root / "media/SERVER15.002",
                          qxtest::TBytes().Stream({"+again"}).Name("NEXT:DISK002").Data);
    for (const char* Command : {"extract media/SERVER15.CAB out", "test media/SERVER15.CAB", "list media/SERVER15.CAB"}) {
        SCOPED_TRACE(Command);
        TResult Looped = Run(Command);
        EXPECT_EQ(Looped.Status, 1);
        EXPECT_NE(Looped.Err.find("j\xC3\xA1 foi lido: os volumes voltam a um disco anterior"), std::string::npos)
            << Looped.Err;
        // The volume is named as a path from the folder of the run, in the form the user typed.
        EXPECT_NE(Looped.Err.find("media/SERVER15.002"), std::string::npos) << Looped.Err;
    }
    // The file the loop cut is not left behind.
    EXPECT_FALSE(std::filesystem::exists(Root / "out/a.txt"));
}

TEST_F(QxarcTest, PackRefusesNamesCodePage1252CannotHold) {
    // The character is U+4E2D, which code page 1252 lacks; the error must still show it, in UTF-8.
    qxtest::WriteHostFile(Root / "tree/\xE4\xB8\xAD.txt", "x");
    TResult Packed = Run("pack -o set.cab tree");
    EXPECT_EQ(Packed.Status, 1);
    EXPECT_NE(Packed.Err.find("\xE4\xB8\xAD.txt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Root / "set.cab"));
}

// Every file name in a folder, so that a test sees what a run left behind.
std::vector<std::string> Listing(const std::filesystem::path& Folder) {
    std::vector<std::string> Names;
    for (auto& E : std::filesystem::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted to be comparable with a
    // written list.
    std::sort(Names.begin(), Names.end());
    return Names;
}

TEST_F(QxarcTest, PackWithTheOutputInsideTheTreeLeavesItsOwnSetOut) {
    qxtest::WriteHostFile(Root / "tree/a.txt", "a");
    qxtest::WriteHostFile(Root / "tree/media/other.txt", "o");
    // The second round finds the first round's set in the tree.
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        // The output lies in a folder that is itself packed, so pack must tell its own set from
        // the user's files.
        TResult Packed = Run("pack -o tree/media/SET.CAB --volume-size 64 tree");
        ASSERT_EQ(Packed.Status, 0) << Packed.Err;
        TResult Listed = Run("list tree/media/SET.CAB");
        ASSERT_EQ(Listed.Status, 0) << Listed.Err;
        // Two entries in both rounds, a.txt and media\other.txt. A set that took itself in would
        // grow with each round.
        EXPECT_EQ(std::count(Listed.Out.begin(), Listed.Out.end(), '\n'), 2) << Listed.Out;
        EXPECT_NE(Listed.Out.find("C:\\media\\other.txt"), std::string::npos) << Listed.Out;
        EXPECT_EQ(Listing(Root / "tree/media"), (std::vector<std::string>{"SET.CAB", "SET.SHA256", "other.txt"}));
        // In the first round there is no earlier set yet, so there is nothing to report as left
        // out.
        if (Round == 1) {
            EXPECT_NE(Packed.Err.find("left out tree/media/SET.CAB: it is part of the set being written"),
                      std::string::npos) << Packed.Err;
            EXPECT_NE(Packed.Err.find("left out tree/media/SET.SHA256"), std::string::npos) << Packed.Err;
        }
        // Volumes of an earlier, larger set of that name count as the set's own too.
        qxtest::WriteHostFile(Root / "tree/media/SET.002", qxtest::Noise(100000, 3));
        ASSERT_EQ(Run("pack -o tree/media/SET.CAB tree").Status, 0);
        EXPECT_EQ(Run("list tree/media/SET.CAB").Out.find("SET.002"), std::string::npos);
        // Taken away again so that the exact listing above also holds in the next round.
        std::filesystem::remove(Root / "tree/media/SET.002");
    }
}

TEST_F(QxarcTest, PackFollowsLinksToFilesAndFoldersAndStopsAtLoops) {
    qxtest::WriteHostFile(Root / "tree/a.txt", "a");
    qxtest::WriteHostFile(Root / "tree/sub/b.txt", "b");
    qxtest::WriteHostFile(Root / "elsewhere/c.txt", "c");
    // This folder lies outside the tree, so its file can only get into the set through the link.
    std::filesystem::create_directory_symlink(Root / "elsewhere", Root / "tree/linked");
    std::filesystem::create_symlink(Root / "elsewhere/c.txt", Root / "tree/sub/c-link.txt");
    // The target is relative to tree/sub, so up leads back to tree itself; following it would
    // never end.
    std::filesystem::create_directory_symlink("..", Root / "tree/sub/up");
    std::filesystem::create_symlink("missing", Root / "tree/broken");
    TResult Packed = Run("pack -o set.cab tree");
    // Links left out are reported among the messages but do not make the run fail.
    ASSERT_EQ(Packed.Status, 0) << Packed.Err;
    EXPECT_NE(Packed.Err.find("left out tree/sub/up: the link leads back to"), std::string::npos) << Packed.Err;
    EXPECT_NE(Packed.Err.find("left out tree/broken: the link leads nowhere"), std::string::npos) << Packed.Err;
    TResult Listed = Run("list set.cab");
    std::vector<std::string> Names;
    // The name is the only group captured. A dot does not match a line feed, so each match stays
    // within its line.
    std::regex Line(R"(\S+ \S+ \d+ (.*))");
    for (std::sregex_iterator It(Listed.Out.begin(), Listed.Out.end(), Line), End; It != End; ++It)
        Names.push_back((*It)[1]);
    // A file reached through a link is listed under the link's path, so the contents of c.txt
    // appear twice under different names.
    EXPECT_EQ(Names, (std::vector<std::string>{"C:\\a.txt", "C:\\linked\\c.txt", "C:\\sub\\b.txt",
                                               "C:\\sub\\c-link.txt"}));
}

TEST_F(QxarcTest, PackStopsOnAFileThatChangesSizeAndKeepsTheEarlierSet) {
    qxtest::WriteHostFile(Root / "tree/a.txt", qxtest::Noise(150000, 4));
    // 150000 bytes of noise need at least three volumes of 64 KiB, so the earlier set has several
    // files that could be harmed.
    ASSERT_EQ(Run("pack -o media/SET.CAB --volume-size 64 tree").Status, 0);
    std::map<std::string, std::string> Before;
    // Names and contents are both kept: a changed volume, a missing one and a leftover temporary
    // would all make the maps differ.
    for (const std::string& Name : Listing(Root / "media")) Before[Name] = qxtest::ReadHostFile(Root / "media" / Name);
    // Files the system makes up as they are read: one says it is empty and
    // has text, the other says 4096 bytes and has a few.
    const struct {
        const char* File;
        const char* Message;
    } Cases[] = {{"/proc/version", "the file grew while it was read: /proc/version"},
                 {"/sys/devices/system/cpu/online",
                  "the file shrank while it was read: /sys/devices/system/cpu/online"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        // Skipping ends the whole test, so a case after the missing file is not run either.
        if (!std::filesystem::exists(Case.File)) GTEST_SKIP() << Case.File << " is missing on this host";
        // The tree could be packed without trouble; the additional file is what makes the run
        // stop.
        TResult Packed = Run(std::string("pack -o media/SET.CAB --volume-size 64 tree ") + Case.File);
        EXPECT_EQ(Packed.Status, 1);
        EXPECT_NE(Packed.Err.find(Case.Message), std::string::npos) << Packed.Err;
        std::map<std::string, std::string> After;
        for (const std::string& Name : Listing(Root / "media"))
            After[Name] = qxtest::ReadHostFile(Root / "media" / Name);
        EXPECT_TRUE(After == Before) << "the earlier set changed or temporaries were left";
    }
}

TEST_F(QxarcTest, AnInterruptedPackLeavesNoSetAndNoTemporaries) {
    // Large enough that packing it lasts well beyond the moment the run
    // makes its temporary folder.
    qxtest::WriteHostFile(Root / "tree/big.bin", qxtest::Noise(48u << 20, 8));
    // Made before the fork because Listing throws on a folder that does not exist yet.
    std::filesystem::create_directories(Root / "media");
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (chdir(Root.c_str()) != 0) _exit(99);
        int Null = open("/dev/null", O_RDWR);
        dup2(Null, 0);
        dup2(Null, 1);
        dup2(Null, 2);
        execl(QXARC_PATH, "qxarc", "pack", "-o", "media/SET.CAB", "--volume-size", "4096", "tree",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    while (Listing(Root / "media").empty() && waitpid(Child, nullptr, WNOHANG) == 0) usleep(1000);
    // The wait above ends when something appears in media, that is, when pack has begun its work
    // there, or when the child has already ended.
    kill(Child, SIGINT);
    int Status = 0;
    // A child that ended during that wait has been collected there, so this call fails and the
    // test with it. A run that finished too early is not mistaken for an interrupted one.
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 130);
    // The folder itself was there before the run and stays; everything pack put into it must be
    // gone.
    EXPECT_EQ(Listing(Root / "media"), std::vector<std::string>{});
}

}  // namespace
