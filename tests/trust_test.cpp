// The installation folder as a trust boundary: whatever another user can put
// there (lines in the record, links at the installer's names, the folder
// itself swapped for a link, a second run in another session) never makes a
// run act outside the folder, and a run that refuses changes nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "installer/install_folder.h"
#include "installer/install_record.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "platform/error.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

constexpr const char* kTag = "0123456789abcdef";

class TrustTest : public qxtest::TRecordFixture {
protected:
    // Files outside the installation folder that a run must never touch.
    void MakeOutside() {
        WriteHostFile(OnC("WINDOWS/system.ini"), "the system's own");
        WriteHostFile(OnC("WINDOWS/svc.exe"), "a service");
        WriteHostFile(OnC("Users/other/notes.txt"), "another user's");
        WriteHostFile(Root / "outside" / "data" / "precious.db", "behind a link");
    }
    void AppendToRecord(const std::string& Text) {
        std::ofstream Out(OnC("APP/qxsetup.rec"), std::ios::binary | std::ios::app);
        Out << Text;
    }
    std::string Log(const char* Name) { return ReadHostFile(OnC(std::string("MEDIA/") + Name)); }
};

// The three runs an administrator may make on a folder whose record was
// added to: an install (which first finishes what the record says is
// unfinished), opening the window and closing it, and a removal with purge.
struct TRun {
    const char* Name;
    std::string Arguments;
};
const TRun kRuns[] = {
    {"install", "/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\run.log"},
    {"window opened and closed", "/LOG=C:\\MEDIA\\run.log"},
    {"removal with purge", "/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\run.log"},
};

TEST_F(TrustTest, ARecordThatNamesAnythingOutsideItsFolderIsNeverActedOn) {
    struct Case {
        const char* Name;
        std::string Added;  // appended to a real record
        int Line;           // the line named
        const char* Why;
    };
    const std::string Tag = kTag;
    const std::string Open = "BEGIN\tupgrade\r\n";  // line 6 of the record below
    const std::string Done = "BEGIN\tfresh\r\n";
    const Case Cases[] = {
        {"a file elsewhere on the drive", Open + "FILE\tC:\\WINDOWS\\system.ini\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"the run's folder elsewhere", Open + "STAGING\tC:\\Users\\other\r\n", 7, T::RecordRule::BadTag},
        {"a program replaced elsewhere", Open + "REPLACE\tC:\\WINDOWS\\svc.exe\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a removal that moves a file elsewhere",
         "BEGIN\tuninstall\r\nMOVE\tC:\\WINDOWS\\svc.exe\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a move in an install", Open + "MOVE\tqxserv32.exe\t" + Tag + "\r\n", 7, T::RecordRule::WrongRun},
        {"a shortcut outside the start-up folders", Open + "SHORTCUT\tC:\\WINDOWS\\boot.lnk\tnew\r\n", 7,
         T::RecordRule::NotAStartup},
        {"values of its own for the machine's entry",
         Open + "ENTRY\tHKLM\tearlier\t$UninstallString=C:\\Users\\other\\x.exe\t$Evil=1\r\n", 7, T::RecordRule::UnknownLine},
        {"an entry in no root", Open + "ENTRY\tHKXX\tnew\r\n", 7, T::RecordRule::UnknownValue},
        {"a step up", Open + "FILE\t..\\WINDOWS\\system.ini\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a step up below TMP", Open + "FILE\tTMP\\..\\..\\WINDOWS\\system.ini\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a drive-relative name", Open + "FILE\tC:system.ini\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a name from the root", Open + "FILE\t\\WINDOWS\\system.ini\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a network name", Open + "FILE\t\\\\server\\share\\x\t" + Tag + "\r\n", 7, T::RecordRule::Outside},
        {"a stream of a file", Open + "FILE\tqxserv32.exe:evil\t" + Tag + "\r\n", 7, T::RecordRule::BadName},
        {"a device", Open + "FILE\tCON.txt\t" + Tag + "\r\n", 7, T::RecordRule::BadName},
        {"a name ending in a dot", Open + "FILE\tqxsetup.exe.\t" + Tag + "\r\n", 7, T::RecordRule::BadName},
        {"a work name that is no tag", Open + "FILE\tqxserv32.exe\t..\\x\r\n", 7, T::RecordRule::BadTag},
        {"a finished install that lists a file elsewhere",
         Done + "FILE\tC:\\WINDOWS\\system.ini\t" + Tag + "\r\nCOMMIT\r\nDONE\r\n", 7, T::RecordRule::Outside},
        {"a step outside any run", "FILE\tqxserv32.exe\t" + Tag + "\r\n", 6, T::RecordRule::OutsideRun},
        {"an unknown line", Open + "RUN\tC:\\Users\\other\\x.exe\r\n", 7, T::RecordRule::UnknownLine},
        // A program's sum is 64 lower-case hex digits, on a file placed and nowhere else.
        {"a sum in capitals", Open + "REPLACE\tqxserv32.exe\t" + Tag + "\t" + std::string(64, 'A') + "\r\n", 7,
         T::RecordRule::BadSum},
        {"a sum one digit short", Open + "FILE\tqxserv32.exe\t" + Tag + "\t" + std::string(63, 'a') + "\r\n", 7,
         T::RecordRule::BadSum},
        {"a sum that is a path", Open + "FILE\tqxserv32.exe\t" + Tag + "\tC:\\WINDOWS\\system.ini\r\n", 7,
         T::RecordRule::BadSum},
        {"a sum on a move", "BEGIN\tuninstall\r\nMOVE\tqxserv32.exe\t" + Tag + "\t" + std::string(64, 'a') + "\r\n", 7,
         T::RecordRule::UnknownLine},
        {"a field after the sum", Open + "FILE\tqxserv32.exe\t" + Tag + "\t" + std::string(64, 'a') + "\tx\r\n", 7,
         T::RecordRule::UnknownLine},
    };
    for (const Case& C : Cases) {
        for (const TRun& R : kRuns) {
            SCOPED_TRACE(std::string(C.Name) + ", " + R.Name);
            fs::remove_all(OnC(""));
            fs::remove_all(Root / "registry");
            fs::remove_all(Root / "outside");
            fs::create_directories(OnC("Startup"));
            MakeMedia();
            MakeOutside();
            ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
            // Lines 1 to 5 are the header and the install's run: BEGIN, its steps, COMMIT, DONE.
            std::string Record = ReadHostFile(OnC("APP/qxsetup.rec"));
            ASSERT_EQ(std::count(Record.begin(), Record.end(), '\n') >= 5, true);
            // Placed so that the line numbers of the table hold: the run as line 6 on.
            const std::string Head = "Quorvex Setup install record 2\r\nBEGIN\tfresh\r\nFILE\tqxserv32.exe\t" + Tag +
                                     "\r\nCOMMIT\r\nDONE\r\n";
            WriteHostFile(OnC("APP/qxsetup.rec"), Head);
            AppendToRecord(C.Added);
            const auto Before = Snapshot();
            EXPECT_EQ(Run(R.Arguments), 5);
            EXPECT_EQ(Snapshot(), Before);
            const std::string Said = Log("run.log");
            EXPECT_NE(Said.find(FormatMessage1(T::RecordLine, std::to_string(C.Line)) + ": " + C.Why), std::string::npos)
                << Said;
        }
    }
}

TEST_F(TrustTest, ARecordLargerThanAnyRealOneOrOfAnotherVersionIsRefusedWithWhatToDo) {
    struct Case {
        const char* Name;
        std::string Text;
        const char* Why;
    };
    std::string Huge = "Quorvex Setup install record 2\r\n";
    while (Huge.size() <= kMaxRecordSize) Huge += "BEGIN\tfresh\r\nFILE\tqxserv32.exe\t" + std::string(kTag) + "\r\nDONE\r\n";
    const Case Cases[] = {
        {"larger than any real record", Huge, T::RecordRule::TooLarge},
        {"another version", "Quorvex Setup install record 9\r\nBEGIN\tfresh\r\n", T::RecordRule::UnknownVersion},
        {"a first-version record that names files elsewhere",
         "Quorvex Setup install record 1\r\nBEGIN\tfresh\r\nFILE\tC:\\WINDOWS\\system.ini\r\nDONE\r\n",
         T::RecordRule::Outside},
    };
    for (const Case& C : Cases) {
        for (const TRun& R : kRuns) {
            SCOPED_TRACE(std::string(C.Name) + ", " + R.Name);
            fs::remove_all(OnC(""));
            fs::remove_all(Root / "registry");
            fs::create_directories(OnC("Startup"));
            MakeMedia();
            MakeOutside();
            ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
            WriteHostFile(OnC("APP/qxsetup.rec"), C.Text);
            const auto Before = Snapshot();
            EXPECT_EQ(Run(R.Arguments), 5);
            EXPECT_EQ(Snapshot(), Before);
            const std::string Said = Log("run.log");
            EXPECT_NE(Said.find(C.Why), std::string::npos);
            EXPECT_NE(Said.find(T::RecordWhatToDo), std::string::npos);
        }
    }
}

TEST_F(TrustTest, NothingIsWrittenOrRemovedThroughALinkAtAnyNameTheInstallerUses) {
    struct Case {
        const char* Name;
        std::function<void()> Before;  // the installation as it is (none: a fresh install)
        std::function<void()> Plant;   // what another user put in the folder
        std::string Arguments;
        int Code;
    };
    auto Installed = [this] {
        MakeMedia("old");
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
        for (const char* Name : qxtest::kData) WriteHostFile(OnC(std::string("APP/") + Name), std::string("served ") + Name);
        MakeMedia("new");
    };
    auto LinkTo = [this](const fs::path& Target, const std::string& At) {
        fs::remove_all(OnC(At));
        if (fs::is_directory(Target))
            fs::create_directory_symlink(Target, OnC(At));
        else
            fs::create_symlink(Target, OnC(At));
    };
    const fs::path Outside = Root / "outside" / "data";
    const fs::path OutsideFile = Outside / "precious.db";
    const std::string Install = "/VERYSILENT /NOLAUNCH /DIR=C:\\APP";
    const std::string Purge = "/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\APP";
    const Case Cases[] = {
        {"the installation folder, for a fresh install", [this] { MakeMedia(); },
         [&] { LinkTo(Outside, "APP"); }, Install, 5},
        {"the installation folder, for a removal", Installed,
         [&] {
             fs::rename(OnC("APP"), Root / "outside" / "moved");
             LinkTo(Root / "outside" / "moved", "APP");
         },
         Purge, 5},
        {"BACKUP, for an upgrade", Installed, [&] { LinkTo(Outside, "APP/BACKUP"); }, Install, 5},
        {"TMP, for an upgrade", Installed, [&] { LinkTo(Outside, "APP/TMP"); }, Install, 5},
        {"TMP, for a removal", Installed, [&] { LinkTo(Outside, "APP/TMP"); }, Purge, 5},
        {"BACKUP, for a removal", Installed, [&] { LinkTo(Outside, "APP/BACKUP"); }, Purge, 5},
        {"the record, for a fresh install", [this] { MakeMedia(); },
         [&] {
             fs::create_directories(OnC("APP"));
             LinkTo(OutsideFile, "APP/qxsetup.rec");
         },
         Install, 5},
        {"the record, for a removal", Installed, [&] { LinkTo(OutsideFile, "APP/qxsetup.rec"); }, Purge, 5},
        {"a program, for a fresh install", [this] { MakeMedia(); },
         [&] {
             fs::create_directories(OnC("APP"));
             LinkTo(OutsideFile, "APP/Confgnet.exe");
         },
         Install, 5},
        {"a data file, for a removal with purge", Installed, [&] { LinkTo(OutsideFile, "APP/qxsinfo.qxd"); }, Purge, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::remove_all(Root / "outside");
        fs::create_directories(OnC("Startup"));
        MakeOutside();
        C.Before();
        C.Plant();
        const auto OutsideBefore = ReadHostFile(OutsideFile);
        EXPECT_EQ(Run(C.Arguments), C.Code);
        EXPECT_EQ(ReadHostFile(OutsideFile), OutsideBefore);
        EXPECT_EQ(std::distance(fs::directory_iterator(Outside), {}), 1) << "something was written into the link's target";
        EXPECT_EQ(ReadHostFile(OnC("WINDOWS/system.ini")), "the system's own");
    }
}

// Every work name a run makes is derived from a tag written in the record
// just before it: a link planted at it in that instant (by someone who reads
// the record) makes the run fail and take back, never write through it.
TEST_F(TrustTest, ALinkPlantedAtAWorkNameTheMomentItIsRecordedIsNeverWrittenThrough) {
    const fs::path OutsideFile = Root / "outside" / "data" / "precious.db";
    struct Case {
        const char* Name;
        std::function<void()> Before;
        std::string Arguments;
    };
    const Case Cases[] = {
        {"fresh install", [this] { MakeMedia(); }, "/VERYSILENT /NOLAUNCH /DIR=C:\\APP"},
        {"upgrade",
         [this] {
             MakeMedia("old");
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             MakeMedia("new");
         },
         "/VERYSILENT /NOLAUNCH /DIR=C:\\APP"},
        {"removal with purge",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
         },
         "/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\APP"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::remove_all(Root / "outside");
        fs::create_directories(OnC("Startup"));
        MakeOutside();
        C.Before();
        const auto Before = Snapshot();
        int Planted = 0;
        TInstallRecord::OnStep = [&](TStepKind, bool Written) {
            if (!Written) return;
            // The last line's work names, read as another user would read them.
            const std::string Text = ReadHostFile(OnC("APP/qxsetup.rec"));
            // The folder's first steps are written before it has its name.
            if (Text.size() < 4) return;
            std::string::size_type End = Text.rfind("\r\n");
            std::string::size_type Start = Text.rfind("\r\n", End - 1);
            std::string Line = Text.substr(Start + 2, End - Start - 2);
            std::smatch Match;
            if (!std::regex_match(Line, Match, std::regex("(FILE|REPLACE|MOVE)\t([^\t]+)\t([0-9a-f]{16})(\t[0-9a-f]{64})?"))) return;
            std::string Name = Match[2].str();
            std::replace(Name.begin(), Name.end(), '\\', '/');
            const std::string Tag = Match[3].str();
            for (const std::string& Work : {Name + "." + Tag + ".$$$", Name + "." + Tag + ".~qx", Name + "." + Tag + ".~qx.$$$"}) {
                std::error_code Ignored;
                fs::create_symlink(OutsideFile, OnC("APP/" + Work), Ignored);
                if (!Ignored) ++Planted;
            }
        };
        EXPECT_EQ(Run(C.Arguments), 5);
        TInstallRecord::OnStep = nullptr;
        EXPECT_GT(Planted, 0);
        EXPECT_EQ(ReadHostFile(OutsideFile), "behind a link");
        // Taken back whole: only the planted links are new (and keep a folder
        // the run made, which is no longer empty).
        auto After = Snapshot();
        for (auto It = After.begin(); It != After.end();)
            It = It->second.rfind("<link to ", 0) == 0 && Before.count(It->first) == 0 ? After.erase(It) : std::next(It);
        for (bool Erased = true; Erased;) {
            Erased = false;
            for (auto It = After.begin(); It != After.end(); ++It) {
                auto Next = After.lower_bound(It->first + "/");
                const bool Empty = Next == After.end() || Next->first.rfind(It->first + "/", 0) != 0;
                if (It->second == "<folder>" && Before.count(It->first) == 0 && Empty) {
                    After.erase(It);
                    Erased = true;
                    break;
                }
            }
        }
        EXPECT_EQ(After, Before);
    }
}

TEST_F(TrustTest, ASecondRunNeitherTakesBackNorTouchesARunThatIsStillGoing) {
    MakeMedia("old");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    MakeMedia("new");
    const fs::path Go = Root / "go";
    pid_t Child = fork();
    if (Child == 0) {
        // The first run stops once its set is whole and waits to be let go.
        TInstallRecord::OnStep = [&](TStepKind Kind, bool Written) {
            if (Kind != skSetWhole || !Written) return;
            WriteHostFile(Root / "holding", "");
            while (!fs::exists(Go)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        _exit(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"));
    }
    while (!fs::exists(Root / "holding")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto During = Snapshot();
    // Another session's run: an install, a removal, and the recovery a start makes.
    EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\second.log"), 5);
    EXPECT_NE(ReadHostFile(OnC("MEDIA/second.log")).find(FormatMessage1(T::RecordBusy, "C:\\APP")), std::string::npos);
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP"), 5);
    EXPECT_THROW(RecoverFolder("C:\\APP"), TRecordRefused);
    EXPECT_EQ(Snapshot(), During);
    WriteHostFile(Go, "");
    int Status = 0;
    waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    // The first run's outcome is true: the new version is installed, its record done.
    EXPECT_EQ(ReadHostFile(OnC("APP/qxserv32.exe")), "new qxserv32.exe");
    EXPECT_EQ(ReadHostFile(OnC("APP/TMP/qxsinfo.qxd")), "new qxsinfo.qxd");
    const std::string Record = ReadHostFile(OnC("APP/qxsetup.rec"));
    EXPECT_EQ(Record.substr(Record.size() - 6), "DONE\r\n");
}

TEST_F(TrustTest, AnInstallationMovedElsewhereIsRemovedWithoutTouchingTheOneNowAtItsOldName) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OLD"), 0);
    fs::rename(OnC("OLD"), OnC("MOVED"));
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OLD"), 0);
    for (const char* Name : qxtest::kData) WriteHostFile(OnC(std::string("OLD/") + Name), std::string("new data ") + Name);
    EXPECT_EQ(Run("/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\MOVED"), 0);
    EXPECT_FALSE(fs::exists(OnC("MOVED")));
    EXPECT_EQ(ReadHostFile(OnC("OLD/qxserv32.exe")), "new qxserv32.exe");
    for (const char* Name : qxtest::kData)
        EXPECT_EQ(ReadHostFile(OnC(std::string("OLD/") + Name)), std::string("new data ") + Name);
    EXPECT_TRUE(EntryThere());
}

// A fresh install that fails after the folder above it was renamed away and
// a link to another folder (holding a folder of the same name) put in its
// place: the run takes back in the folder it held and made, and removes
// that one, never the folder now reached by its path.
TEST_F(TrustTest, AFailedFreshInstallRemovesTheFolderItMadeNotOneNowAtItsPath) {
    MakeMedia();
    fs::create_directories(OnC("PARENT"));
    const fs::path Elsewhere = Root / "elsewhere";
    bool Swapped = false;
    TInstallRecord::OnStep = [&](TStepKind Kind, bool Written) {
        if (Kind != skStaging || !Written || Swapped) return;
        fs::rename(OnC("PARENT"), OnC("PARENT.moved"));
        fs::create_directories(Elsewhere / "APP");
        fs::create_directory_symlink(Elsewhere, OnC("PARENT"));
        Swapped = true;
        throw Exception("Erro gravando um Stream");
    };
    EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\PARENT\\APP"), 5);
    TInstallRecord::OnStep = nullptr;
    ASSERT_TRUE(Swapped);
    EXPECT_TRUE(fs::is_directory(Elsewhere / "APP"));
    EXPECT_FALSE(fs::exists(OnC("PARENT.moved/APP")));
    EXPECT_TRUE(fs::is_symlink(OnC("PARENT")));
    EXPECT_FALSE(EntryThere());
}

TEST_F(TrustTest, TheUninstallerKeptInAnInstallationBelongsToThatInstallation) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QA7"), 0);
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QB7"), 0);
    EXPECT_EQ(OwnInstallation("C:\\QA7\\qxsetup.exe"), "C:\\QA7");
    EXPECT_EQ(OwnInstallation("C:\\QB7\\QXSETUP.EXE"), "C:\\QB7");
    // A copy elsewhere belongs to no installation: the entry's folder is the one then.
    fs::create_directories(OnC("TOOLS"));
    fs::copy_file(OnC("QA7/qxsetup.exe"), OnC("TOOLS/qxsetup.exe"));
    EXPECT_EQ(OwnInstallation("C:\\TOOLS\\qxsetup.exe"), "");
    // One beside a record that cannot be trusted acts on that folder alone, which then says so.
    WriteHostFile(OnC("TOOLS/qxsetup.rec"), "Quorvex Setup install record 2\r\nFILE\tx\r\n");
    EXPECT_EQ(OwnInstallation("C:\\TOOLS\\qxsetup.exe"), "C:\\TOOLS");
}

TEST_F(TrustTest, AFirstVersionRecordInsideItsFolderIsStillReadAndWrittenAnew) {
    MakeMedia("old");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    // As the installer before this one wrote it: whole paths.
    WriteHostFile(OnC("APP/qxsetup.rec"),
                  "Quorvex Setup install record 1\r\nBEGIN\tfresh\r\nFOLDER\tC:\\APP\r\n"
                  "FILE\tC:\\APP\\qxserv32.exe\r\nFILE\tC:\\APP\\Confgnet.exe\r\nFILE\tC:\\APP\\qxsetup.exe\r\n"
                  "SHORTCUT\tC:\\Startup\\QX Server.lnk\tnew\r\nENTRY\tHKCU\tnew\r\nCOMMIT\r\nDONE\r\n");
    MakeMedia("new");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    const std::string Record = ReadHostFile(OnC("APP/qxsetup.rec"));
    EXPECT_EQ(Record.rfind(std::string("Quorvex Setup install record 2\r\nBEGIN\tfresh\t") + TRecordRules::OfMachine().Scope() +
                               "\r\nHOME\r\nFILE\tqxserv32.exe\t",
                           0),
              0u)
        << Record;
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP"), 0);
    EXPECT_FALSE(fs::exists(OnC("APP/qxserv32.exe")));
    EXPECT_FALSE(fs::exists(OnC("APP/qxsetup.exe")));
    EXPECT_FALSE(EntryThere());
}

}  // namespace
