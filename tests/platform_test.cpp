// The platform layer's path helpers, text conversion and POSIX file services.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/instance.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

TEST(PathHelpers, SplitWindowsPathsLikeTheClassLibrary) {
    struct Case {
        const char* Path;
        const char* Name;
        const char* FilePath;
        const char* Dir;
    };
    const Case Cases[] = {
        {"C:\\dir\\file.ext", "file.ext", "C:\\dir\\", "C:\\dir"},
        {"C:\\file", "file", "C:\\", "C:\\"},
        {"C:file", "file", "C:", "C:"},
        {"\\file", "file", "\\", "\\"},
        {"file", "file", "", ""},
        {"a\\b\\", "", "a\\b\\", "a\\b"},
        {"C:\\VELDARIM\\SERVER152\\QXSERV32.EXE", "QXSERV32.EXE", "C:\\VELDARIM\\SERVER152\\",
         "C:\\VELDARIM\\SERVER152"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(ExtractFileName(C.Path), C.Name);
        EXPECT_EQ(ExtractFilePath(C.Path), C.FilePath);
        EXPECT_EQ(ExtractFileDir(C.Path), C.Dir);
    }
    EXPECT_EQ(ChangeFileExt("D:\\SERVER15.CAB", ".002"), "D:\\SERVER15.002");
    EXPECT_EQ(ChangeFileExt("D:\\a.b\\SERVER15", ".002"), "D:\\a.b\\SERVER15.002");
    EXPECT_EQ(ChangeFileExt("x.tar.gz", ".003"), "x.tar.003");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\X"), "C:\\X\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\X\\"), "C:\\X\\");
    EXPECT_EQ(FormatMessage1(PlatformText::CannotOpenFile, "a.txt"), "Imposs\xEDvel abrir arquivo a.txt");
}

TEST(Cp1252, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    const std::string System = "Instala\xE7\xE3o \x80 \x93ok\x94 n\xBA";
    const std::string Host = Cp1252ToUtf8(System);
    EXPECT_EQ(Host, "Instala\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D n\xC2\xBA");
    std::string Back;
    ASSERT_TRUE(Utf8ToCp1252(Host, Back));
    EXPECT_EQ(Back, System);
    EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD", Back));  // a CJK character
    EXPECT_FALSE(Utf8ToCp1252("\xC3", Back));          // cut short
    EXPECT_EQ(Cp1252Lower('\xC7'), '\xE7');
}

TEST(Cp1252, EveryByteHasACharacterOfItsOwnAndOnlyShortestUtf8IsRead) {
    // All 256 bytes: distinct on the host, and back to themselves.
    std::string All;
    for (int B = 1; B < 256; ++B) All += static_cast<char>(B);
    std::string Back;
    ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(All), Back));
    EXPECT_EQ(Back, All);
    EXPECT_NE(Cp1252ToUtf8("\x81"), Cp1252ToUtf8("\x8D"));
    const char* Refused[] = {"\xC0\xAE", "\xE0\x80\xAE", "\xF0\x80\x80\xAE", "\xC1\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
    for (const char* Text : Refused) EXPECT_FALSE(Utf8ToCp1252(Text, Back)) << Text;
}

class PosixFiles : public qxtest::TScratch {};

TEST_F(PosixFiles, DrivesMapToHostFoldersMatchedWithoutCase) {
    qxtest::WriteHostFile(OnC("Veldarim/Server152/Qxserv32.exe"), "x");
    EXPECT_TRUE(FileExists("C:\\VELDARIM\\SERVER152\\QXSERV32.EXE"));
    EXPECT_TRUE(FileExists("c:/veldarim/server152/qxserv32.exe"));
    EXPECT_TRUE(DirectoryExists("C:\\VELDARIM\\SERVER152\\"));
    EXPECT_FALSE(FileExists("C:\\VELDARIM\\SERVER152"));  // a folder is not a file
    // A code page 1252 name is UTF-8 on disk.
    { TFileStream F("C:\\Instala\xE7\xE3o.txt", fmCreate); }
    EXPECT_TRUE(std::filesystem::exists(OnC("Instala\xC3\xA7\xC3\xA3o.txt")));
    EXPECT_TRUE(FileExists("C:\\INSTALA\xC7\xC3O.TXT"));
    // A leading separator is a path from the host's root.
    EXPECT_TRUE(FileExists(OnC("Veldarim/Server152/Qxserv32.exe").string()));
}

TEST_F(PosixFiles, MissingThingsReportMinusOneAndTheirMessages) {
    EXPECT_EQ(FileGetAttr("C:\\none"), -1);
    EXPECT_EQ(FileAge("C:\\none"), -1);
    EXPECT_EQ(FileAge("C:\\"), -1);
    try {
        TFileStream F("C:\\none", fmOpenReadShared);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Imposs\xEDvel abrir arquivo C:\\none");
    }
    try {
        TFileStream F("C:\\no\\such\\folder\\f", fmCreate);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Imposs\xEDvel criar arquivo C:\\no\\such\\folder\\f");
    }
    try {
        ForceDirectories("");
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Imposs\xEDvel criar diret\xF3rio");
    }
}

TEST_F(PosixFiles, StreamsReadWriteExactlyAndKeepStamps) {
    {
        TFileStream F("C:\\s.bin", fmCreate);
        F.WriteBuffer("abcdef", 6);
        F.SetFileDate(qxtest::Stamp(1999, 12, 31, 23, 59, 58));
    }
    EXPECT_EQ(FileAge("C:\\s.bin"), qxtest::Stamp(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(FileGetAttr("C:\\s.bin"), faArchive);
    {
        TFileStream F("C:\\s.bin", fmOpenReadShared);
        EXPECT_EQ(F.Size(), 6);
        char Buf[8];
        F.Seek(2, soBeginning);
        F.ReadBuffer(Buf, 4);
        EXPECT_EQ(std::string(Buf, 4), "cdef");
        try {
            F.ReadBuffer(Buf, 1);
            FAIL();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "Erro lendo um Stream");
        }
        // Nobody may open it for writing while it is being read.
        EXPECT_THROW(TFileStream("C:\\s.bin", fmOpenWrite), Exception);
    }
    {
        TFileStream W("C:\\s.bin", fmOpenWrite);  // not truncated
        W.Seek(0, soEnd);
        W.WriteBuffer("g", 1);
    }
    EXPECT_EQ(qxtest::ReadHostFile(OnC("s.bin")), "abcdefg");
}

// Reads, seeks and positions on a stream that reads ahead, against a model of
// the file, in a random order (the seed is fixed and printed on failure).
TEST_F(PosixFiles, ReadingAheadKeepsReadsSeeksAndPositionsExact) {
    std::string Content(300000, '\0');
    for (std::size_t I = 0; I < Content.size(); ++I) Content[I] = static_cast<char>((I * 7919 + I / 251) & 0xFF);
    qxtest::WriteHostFile(OnC("big.bin"), Content);
    const auto Size = static_cast<int64_t>(Content.size());
    const unsigned Seed = 20261215;
    SCOPED_TRACE("seed " + std::to_string(Seed));
    std::mt19937 Random(Seed);
    auto Below = [&](int64_t Bound) { return static_cast<int64_t>(Random() % static_cast<uint32_t>(Bound)); };

    TFileStream F("C:\\big.bin", fmOpenReadShared);
    int64_t At = 0;
    std::vector<char> Buffer(200000);
    for (int Step = 0; Step < 3000; ++Step) {
        SCOPED_TRACE("step " + std::to_string(Step) + " at " + std::to_string(At));
        switch (Below(4)) {
            case 0: {  // fields, blocks, and reads longer than any read-ahead
                const int64_t Counts[] = {1, 4, 4, 13, 4096, 32783, 70000, 150000};
                const int64_t Count = Counts[Below(8)];
                const int64_t Expected = std::min(Count, Size - At);
                ASSERT_EQ(static_cast<int64_t>(F.Read(Buffer.data(), static_cast<std::size_t>(Count))), Expected);
                ASSERT_EQ(std::string(Buffer.data(), static_cast<std::size_t>(Expected)),
                          Content.substr(static_cast<std::size_t>(At), static_cast<std::size_t>(Expected)));
                At += Expected;
                break;
            }
            case 1: {  // near moves either way, within what is held or past it
                const int64_t Target = std::clamp<int64_t>(At + Below(160001) - 80000, 0, Size);
                ASSERT_EQ(F.Seek(Target - At, soCurrent), Target);
                At = Target;
                break;
            }
            case 2:
                At = Below(Size + 1);
                ASSERT_EQ(F.Seek(At, soBeginning), At);
                break;
            default:
                ASSERT_EQ(F.Position(), At);
        }
    }
    // An exact read that the file cannot satisfy fails, and leaves the end reachable.
    ASSERT_EQ(F.Seek(-3, soEnd), Size - 3);
    try {
        F.ReadBuffer(Buffer.data(), 4);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Erro lendo um Stream");
    }
    EXPECT_EQ(F.Position(), Size);
    // A seek the host refuses moves nothing.
    ASSERT_EQ(F.Seek(100, soBeginning), 100);
    F.ReadBuffer(Buffer.data(), 4);
    EXPECT_EQ(F.Seek(-1000, soCurrent), -1);
    EXPECT_EQ(F.Position(), 104);
    F.ReadBuffer(Buffer.data(), 4);
    EXPECT_EQ(std::string(Buffer.data(), 4), Content.substr(104, 4));
}

// The archive is read in four-byte fields; each must not cost a system call.
TEST_F(PosixFiles, SmallReadsOfAVolumeShareSystemCalls) {
    qxtest::WriteHostFile(OnC("v.bin"), std::string(400000, 'v'));
    static int Calls;
    Calls = 0;
    posix::Syscalls().Read = [](int Fd, void* Buffer, size_t Count) {
        ++Calls;
        return posix::RealSyscalls().Read(Fd, Buffer, Count);
    };
    TFileStream F("C:\\v.bin", fmOpenReadShared);
    char Field[4];
    for (int I = 0; I < 100000; ++I) F.ReadBuffer(Field, sizeof Field);
    EXPECT_LE(Calls, 16);
    // A stream being written reads what was just written, not an old copy.
    TFileStream W("C:\\w.bin", fmCreate);
    W.WriteBuffer("abcd", 4);
    W.Seek(0, soBeginning);
    W.ReadBuffer(Field, 4);
    W.Seek(1, soBeginning);
    W.WriteBuffer("X", 1);
    W.Seek(0, soBeginning);
    W.ReadBuffer(Field, 4);
    EXPECT_EQ(std::string(Field, 4), "aXcd");
}

// The layer keeps what it has learned of folders; names made and removed
// behind its back must still be seen at once, in any case of letters.
TEST_F(PosixFiles, NamesChangedBehindTheLayersBackAreSeen) {
    std::filesystem::create_directories(OnC("Srv/Data"));
    // A folder time from long ago: the change below is then a new time on any
    // file system, however coarse its clock.
    struct timespec Old[2] = {{978307200, 0}, {978307200, 0}};
    auto Age = [&] { ASSERT_EQ(utimensat(AT_FDCWD, OnC("Srv/Data").c_str(), Old, 0), 0); };
    Age();
    EXPECT_FALSE(FileExists("C:\\SRV\\DATA\\a.dat"));  // the folder is read and kept
    EXPECT_EQ(FileAge("C:\\SRV\\DATA\\a.dat"), -1);
    qxtest::WriteHostFile(OnC("Srv/Data/a.dat"), "x");
    EXPECT_TRUE(FileExists("C:\\SRV\\DATA\\a.dat"));
    EXPECT_NE(FileAge("C:\\srv\\data\\A.DAT"), -1);
    EXPECT_EQ(FileGetAttr("C:\\SRV\\DATA\\a.dat"), faArchive);

    Age();
    EXPECT_FALSE(FileExists("C:\\SRV\\DATA\\B.DAT"));
    qxtest::WriteHostFile(OnC("Srv/Data/b.dat"), "y");
    {
        // Created over the existing name, whatever its case: no second file.
        TFileStream F("C:\\SRV\\DATA\\B.DAT", fmCreate);
        F.WriteBuffer("z", 1);
    }
    EXPECT_EQ(qxtest::ReadHostFile(OnC("Srv/Data/b.dat")), "z");
    EXPECT_FALSE(std::filesystem::exists(OnC("Srv/Data/B.DAT")));

    Age();
    std::filesystem::remove(OnC("Srv/Data/a.dat"));
    EXPECT_FALSE(FileExists("C:\\SRV\\DATA\\a.dat"));
    EXPECT_EQ(FileGetAttr("C:\\SRV\\DATA\\A.DAT"), -1);
    std::filesystem::create_directories(OnC("Srv/Data/a.dat"));
    EXPECT_FALSE(FileExists("C:\\SRV\\DATA\\a.dat"));
    EXPECT_TRUE(DirectoryExists("C:\\SRV\\DATA\\A.DAT"));
    EXPECT_THROW(TFileStream("C:\\SRV\\DATA\\a.dat", fmCreate), Exception);
}

// A restore makes a temporary, renames it and removes others by the
// thousand; the names the layer keeps must follow each of its own changes,
// down to which of two names differing only in case is left.
TEST_F(PosixFiles, ItsOwnCreatesRenamesAndRemovalsKeepItsNamesRight) {
    std::filesystem::create_directories(OnC("K"));
    qxtest::WriteHostFile(OnC("K/README.TXT"), "1");
    qxtest::WriteHostFile(OnC("K/readme.txt"), "2");
    EXPECT_FALSE(FileExists("C:\\K\\target.dat"));  // the folder is read and kept
    EXPECT_EQ(posix::HostPath("C:\\K\\ReadMe.txt"), OnC("K/README.TXT").string());

    { TFileStream F("C:\\K\\~QX0.TMP", fmCreateNew); F.WriteBuffer("new", 3); }
    EXPECT_TRUE(FileExists("C:\\K\\~qx0.tmp"));
    ASSERT_TRUE(MoveIntoPlace("C:\\K\\~QX0.TMP", "C:\\K\\Target.dat", true));
    EXPECT_FALSE(FileExists("C:\\K\\~QX0.TMP"));
    EXPECT_FALSE(EntryExists("C:\\K\\~QX0.TMP"));
    EXPECT_TRUE(FileExists("C:\\K\\TARGET.DAT"));
    EXPECT_EQ(posix::HostPath("C:\\K\\target.DAT"), OnC("K/Target.dat").string());
    // The same temporary name again, as the next file of a restore takes it.
    { TFileStream F("C:\\K\\~QX0.TMP", fmCreateNew); }
    EXPECT_TRUE(RemoveFile("C:\\K\\~QX0.TMP"));
    EXPECT_FALSE(FileExists("C:\\K\\~qx0.TMP"));

    // The name that answered for its case goes: the other one answers now.
    ASSERT_TRUE(RemoveFile("C:\\K\\README.TXT"));
    EXPECT_EQ(posix::HostPath("C:\\K\\ReadMe.txt"), OnC("K/readme.txt").string());
    EXPECT_TRUE(FileExists("C:\\K\\README.TXT"));
    ASSERT_TRUE(RenameFile("C:\\K\\readme.txt", "C:\\K\\Notes.txt"));
    EXPECT_FALSE(FileExists("C:\\K\\README.TXT"));
    EXPECT_EQ(qxtest::ReadHostFile(OnC("K/Notes.txt")), "2");
    EXPECT_TRUE(FileExists("c:\\k\\NOTES.TXT"));
    std::vector<std::string> Left;
    for (const auto& Entry : std::filesystem::directory_iterator(OnC("K")))
        Left.push_back(Entry.path().filename().string());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, (std::vector<std::string>{"Notes.txt", "Target.dat"}));
}

// A stream made where nothing was is new and empty; one made over an existing
// file replaces its content.
TEST_F(PosixFiles, CreatedStreamsStartEmpty) {
    qxtest::WriteHostFile(OnC("d/old.txt"), "old content");
    EXPECT_FALSE(FileExists("C:\\d\\new.txt"));
    for (const char* Name : {"C:\\d\\new.txt", "C:\\d\\OLD.TXT"}) {
        TFileStream F(Name, fmCreate);
        EXPECT_EQ(F.Size(), 0);
        F.WriteBuffer("ab", 2);
    }
    EXPECT_EQ(qxtest::ReadHostFile(OnC("d/new.txt")), "ab");
    EXPECT_EQ(qxtest::ReadHostFile(OnC("d/old.txt")), "ab");
}

// Stamps become the instants the C library gives for them, across changes to
// and from summer time (the tests' zone had them until 2019): every half hour
// of two years, a time that does not exist refused or moved as mktime moves
// it, a time that exists twice taken as either of its instants.
TEST_F(PosixFiles, StampsBecomeTheInstantsOfTheirLocalTime) {
    int Checked = 0;
    for (int Day = 0; Day < 730; ++Day) {
        for (int Half = 0; Half < 48; ++Half) {
            struct tm Want = {};
            Want.tm_year = 2017 - 1900;
            Want.tm_mon = 0;
            Want.tm_mday = 1 + Day;
            Want.tm_hour = Half / 2;
            Want.tm_min = Half % 2 * 30;
            Want.tm_sec = 58;
            timegm(&Want);  // the calendar date of that day
            const int32_t Stamp = qxtest::Stamp(Want.tm_year + 1900, Want.tm_mon + 1, Want.tm_mday, Want.tm_hour,
                                                Want.tm_min, Want.tm_sec);
            SCOPED_TRACE(std::to_string(Want.tm_year + 1900) + "-" + std::to_string(Want.tm_mon + 1) + "-" +
                         std::to_string(Want.tm_mday) + " " + std::to_string(Want.tm_hour) + ":" +
                         std::to_string(Want.tm_min));
            time_t Got = 0;
            ASSERT_TRUE(posix::TimeFromDosStamp(Stamp, Got));
            struct tm Expected = Want;
            Expected.tm_isdst = -1;
            const time_t FromLibrary = mktime(&Expected);
            struct tm Back;
            ASSERT_NE(localtime_r(&Got, &Back), nullptr);
            if (Back.tm_hour == Want.tm_hour && Back.tm_min == Want.tm_min && Back.tm_mday == Want.tm_mday) {
                EXPECT_EQ(posix::DosStampFromTime(Got), Stamp);
                EXPECT_LE(std::abs(static_cast<long>(Got - FromLibrary)), 3600L);
            } else {
                EXPECT_EQ(Got, FromLibrary);  // a time that does not exist
            }
            ++Checked;
        }
    }
    EXPECT_EQ(Checked, 730 * 48);
}

TEST_F(PosixFiles, ForceDirectoriesCreatesEveryMissingParent) {
    EXPECT_TRUE(ForceDirectories("C:\\a\\b\\c\\"));
    EXPECT_TRUE(std::filesystem::is_directory(OnC("a/b/c")));
    qxtest::WriteHostFile(OnC("file"), "x");
    EXPECT_FALSE(ForceDirectories("C:\\file\\sub"));  // a file stands in the way
}

TEST_F(PosixFiles, AFullDiskIsAWriteError) {
    TFileStream F("C:\\full.bin", fmCreate);
    posix::Syscalls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    try {
        F.WriteBuffer("x", 1);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Erro gravando um Stream");
    }
}

TEST_F(PosixFiles, FolderEntriesNameEveryEntryInTheSystemsCodePage) {
    qxtest::WriteHostFile(OnC("dir/a.txt"), "a");
    qxtest::WriteHostFile(OnC("dir/Instala\xC3\xA7\xC3\xA3o.txt"), "b");  // the host's UTF-8
    std::filesystem::create_directories(OnC("dir/sub"));
    std::vector<std::string> Names = FolderEntries("C:\\dir\\");
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"Instala\xE7\xE3o.txt", "a.txt", "sub"}));
    EXPECT_TRUE(FolderEntries("C:\\none").empty());

    EXPECT_FALSE(RemoveDir("C:\\dir"));  // not empty
    EXPECT_TRUE(RemoveDir("C:\\dir\\sub"));
    EXPECT_FALSE(std::filesystem::exists(OnC("dir/sub")));
    EXPECT_TRUE(std::filesystem::exists(OnC("dir/a.txt")));
}

class InstanceClaim : public qxtest::TScratch {
protected:
    // Root's claims go into this test's own folder.
    void SetUp() override {
        TScratch::SetUp();
        posix::SetClaimRoot(Root.string());
    }
    void TearDown() override {
        posix::SetClaimRoot("");
        TScratch::TearDown();
    }
};

TEST_F(InstanceClaim, OnlyOneHolderAtATimeAndFreeAgainWhenItEnds) {
    const std::string Name = "qxtest-claim";
    {
        TInstanceClaim First(Name);
        EXPECT_TRUE(First.Held());
        TInstanceClaim Second(Name);
        EXPECT_FALSE(Second.Held());
        TInstanceClaim Other(Name + "-other");
        EXPECT_TRUE(Other.Held());
    }
    TInstanceClaim Later(Name);
    EXPECT_TRUE(Later.Held());
}

// What another account can do to keep every run out: hold the claim's file
// at a place every account shares, or leave a file, a link or a folder of
// its own at the claim's names. Root's runs claim in a folder only root may
// write and hold only a plain file of root's there; a person's runs claim in
// a place of their own. Only root could have left anything in root's folder:
// a claim whose file is not root's own is not taken (and nothing is followed).
TEST_F(InstanceClaim, OtherAccountsCannotKeepTheRunsOut) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can stand for other accounts";
    namespace fs = std::filesystem;
    const std::string Name = "qxtest-claim-" + std::to_string(getpid());
    const fs::path Folder = Root / "quorvex-setup";
    const fs::path Shared = fs::path("/tmp") / (Name + ".lock");
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        bool Held;
    };
    int Holder = -1;
    const Case Cases[] = {
        {"another account holds the shared lock file",
         [&] {
             Holder = open(Shared.c_str(), O_RDWR | O_CREAT, 0666);
             ASSERT_GE(Holder, 0);
             ASSERT_EQ(fchown(Holder, 4242, 4242), 0);
             ASSERT_EQ(flock(Holder, LOCK_EX), 0);
         },
         true},
        {"a link at the claim's name",
         [&] {
             fs::create_directories(Folder);
             fs::create_symlink(Root / "elsewhere", Folder / (Name + ".lock"));
         },
         false},
        {"the claim's file is another account's",
         [&] {
             fs::create_directories(Folder);
             qxtest::WriteHostFile(Folder / (Name + ".lock"), "");
             ASSERT_EQ(chown((Folder / (Name + ".lock")).c_str(), 4242, 4242), 0);
         },
         false},
        {"the claim's folder is open to everyone",
         [&] {
             fs::create_directories(Folder);
             fs::permissions(Folder, fs::perms::all);
         },
         false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(Folder);
        fs::remove(Root / "elsewhere");
        C.Plant();
        {
            TInstanceClaim Claim(Name);
            EXPECT_EQ(Claim.Held(), C.Held);
        }
        EXPECT_FALSE(fs::exists(Root / "elsewhere"));
        if (Holder >= 0) close(Holder);
        Holder = -1;
        fs::remove(Shared);
    }
    // A person's runs claim in their own runtime folder, whatever root or
    // anyone else holds: the account 4242 in a child process.
    fs::remove_all(Folder);
    TInstanceClaim Machine(Name);
    ASSERT_TRUE(Machine.Held());
    fs::create_directories(Root / "run-4242");
    ASSERT_EQ(chown((Root / "run-4242").c_str(), 4242, 4242), 0);
    fs::permissions(Root / "run-4242", fs::perms::owner_all);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0) _exit(3);
        setenv("XDG_RUNTIME_DIR", (Root / "run-4242").c_str(), 1);
        TInstanceClaim Person(Name);
        TInstanceClaim Again(Name);
        _exit(Person.Held() && !Again.Held() ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    EXPECT_TRUE(fs::exists(Root / "run-4242" / (Name + ".lock")));
}

}  // namespace

namespace {

// A new file is made only where nothing is, and a file takes its final name
// in one step: neither writes through a link that stands in its place.
TEST_F(PosixFiles, NewFilesAndRenamesNeverWriteThroughLinks) {
    namespace fs = std::filesystem;
    qxtest::WriteHostFile(Root / "outside/target.txt", "outside");
    qxtest::WriteHostFile(OnC("D/file.txt"), "there");
    fs::create_symlink(Root / "outside/target.txt", OnC("D/link.txt"));
    fs::create_symlink(Root / "outside/new.txt", OnC("D/dangling.txt"));
    struct Case {
        const char* Name;
        bool CreateNew;  // a new file may be made there
        bool Replace;    // MoveIntoPlace with Replace succeeds
        bool Keep;       // MoveIntoPlace without Replace succeeds
    };
    const Case Cases[] = {
        {"absent.txt", true, true, true},
        {"file.txt", false, true, false},
        {"link.txt", false, true, false},
        {"dangling.txt", false, true, false},
    };
    for (const Case& C : Cases) {
        for (bool Replace : {true, false}) {
            SCOPED_TRACE(std::string(C.Name) + (Replace ? " replace" : " keep"));
            const std::string Target = std::string("C:\\D\\") + C.Name;
            bool Made = true;
            try {
                TFileStream(Target, fmCreateNew).WriteBuffer("x", 1);
            } catch (const Exception& E) {
                Made = false;
                EXPECT_EQ(E.Message(), FormatMessage1(PlatformText::CannotCreateFile, Target));
            }
            EXPECT_EQ(Made, C.CreateNew);
            if (Made) fs::remove(OnC(std::string("D/") + C.Name));

            { TFileStream("C:\\D\\new.tmp", fmCreateNew).WriteBuffer("new", 3); }
            const bool Moved = MoveIntoPlace("C:\\D\\new.tmp", Target, Replace);
            EXPECT_EQ(Moved, Replace ? C.Replace : C.Keep);
            // Either the new file has the name, or it is still where it was.
            EXPECT_EQ(fs::exists(OnC("D/new.tmp")), !Moved);
            if (Moved) {
                EXPECT_FALSE(fs::is_symlink(OnC(std::string("D/") + C.Name)));
                EXPECT_EQ(qxtest::ReadHostFile(OnC(std::string("D/") + C.Name)), "new");
            }
            fs::remove(OnC("D/new.tmp"));
            // Whatever happened, nothing outside was written.
            EXPECT_EQ(qxtest::ReadHostFile(Root / "outside/target.txt"), "outside");
            EXPECT_FALSE(fs::exists(Root / "outside/new.txt"));
            // Put the case back for the next round.
            fs::remove(OnC(std::string("D/") + C.Name));
            if (std::string(C.Name) == "file.txt") qxtest::WriteHostFile(OnC("D/file.txt"), "there");
            if (std::string(C.Name) == "link.txt") fs::create_symlink(Root / "outside/target.txt", OnC("D/link.txt"));
            if (std::string(C.Name) == "dangling.txt")
                fs::create_symlink(Root / "outside/new.txt", OnC("D/dangling.txt"));
        }
    }
    EXPECT_TRUE(EntryExists("C:\\D\\dangling.txt"));
    EXPECT_FALSE(FileExists("C:\\D\\dangling.txt"));
    EXPECT_FALSE(EntryExists("C:\\D\\absent.txt"));
}

TEST_F(PosixFiles, ReplacingAFileKeepsItsPermissions) {
    qxtest::WriteHostFile(OnC("run.sh"), "old");
    std::filesystem::permissions(OnC("run.sh"), std::filesystem::perms::owner_all);
    { TFileStream("C:\\new.tmp", fmCreateNew).WriteBuffer("new", 3); }
    ASSERT_TRUE(MoveIntoPlace("C:\\new.tmp", "C:\\run.sh", true));
    EXPECT_EQ(qxtest::ReadHostFile(OnC("run.sh")), "new");
    EXPECT_EQ(std::filesystem::status(OnC("run.sh")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

}  // namespace

namespace {

TEST_F(PosixFiles, NamesThatDifferOnlyInCaseResolveTheSameWayEveryTime) {
    // Made in both orders, so that the folder's own order cannot decide.
    for (bool UpperFirst : {true, false}) {
        SCOPED_TRACE(UpperFirst);
        std::filesystem::remove_all(OnC("D"));
        qxtest::WriteHostFile(OnC(UpperFirst ? "D/README.TXT" : "D/readme.txt"), "1");
        qxtest::WriteHostFile(OnC(UpperFirst ? "D/readme.txt" : "D/README.TXT"), "2");
        EXPECT_EQ(posix::HostPath("C:\\D\\ReadMe.txt"), (OnC("D/README.TXT")).string());
        // The exact name is always its own.
        EXPECT_EQ(posix::HostPath("C:\\D\\readme.txt"), (OnC("D/readme.txt")).string());
        EXPECT_EQ(posix::HostPath("C:\\D\\README.TXT"), (OnC("D/README.TXT")).string());
    }
}

}  // namespace
