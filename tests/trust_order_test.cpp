// Trust before use: a run decides whose folder it is before it reads the
// record there, let alone carries it out. A standard user who makes the
// default folder first (users may make folders at a drive's root), adds
// lines to the record of a folder others can change, or puts a link or a
// folder they can change above it, never steers a run of the local system
// account or of an administrator: each run refuses, says why, and nothing on
// the drive, in either start-up folder or in the registry changes.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "installer/install_record.h"
#include "installer/texts.h"
#include "platform/messages.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

constexpr const char* kOther = "S-1-22-1-4242";  // the standard user who laid the trap

class TrustOrderTest : public qxtest::TRecordFixture {
protected:
    // The default folder, with a program of the other user's as the server
    // and a record of a "run" that committed: Lines follow the header.
    void PlantFolder(const std::string& Lines, bool OthersOwnIt, bool OthersMayWrite) {
        const fs::path Folder = OnC("VELDARIM/SERVER152");
        fs::create_directories(Folder);
        WriteHostFile(Folder / "qxserv32.exe", "the other user's program");
        WriteHostFile(Folder / "qxsetup.exe", "the other user's uninstaller");
        WriteHostFile(Folder / "qxsetup.rec", "Quorvex Setup install record 2\r\n" + Lines);
        if (OthersMayWrite) fs::permissions(Folder, fs::perms::all);
        if (OthersOwnIt)
            for (const fs::path& Path : {Folder, Folder / "qxserv32.exe", Folder / "qxsetup.exe", Folder / "qxsetup.rec"})
                ASSERT_EQ(chown(Path.c_str(), 4242, 4242), 0);
    }
    // The start-up folder of all users is the host's autostart folder; the rest is in Snapshot.
    std::map<std::string, std::string> Everything() {
        auto Tree = Snapshot();
        for (const auto& Entry : fs::recursive_directory_iterator(Root / "xdg"))
            Tree[fs::relative(Entry.path(), Root).string()] =
                Entry.is_directory() ? std::string("<folder>") : ReadHostFile(Entry.path());
        return Tree;
    }
};

TEST_F(TrustOrderTest, AFolderThatIsNotTrustedIsNeverReadNorActedOnByAPrivilegedRun) {
    if (geteuid() != 0) GTEST_SKIP() << "the other account's folders are made with chown";
    const std::string Fresh = "BEGIN\tfresh\r\n";
    const std::string Committed = "COMMIT\r\n";
    const std::string Others = std::string("Outros usu\xE1rios (") + WellKnownSid::Everyone + ") podem ";
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        std::string Why;  // in the refusal
    };
    const Case Cases[] = {
        {"another account's folder at the default path: all users' shortcut, the machine's entry",
         [&] { PlantFolder(Fresh + "SHORTCUT\tcommon\tnew\r\nENTRY\tHKLM\tnew\t1.5.2\t1\r\n" + Committed, true, false); },
         FormatMessage1(T::WhyOwner, kOther)},
        {"another account's folder at the default path: the user's shortcut, the user's entry",
         [&] { PlantFolder(Fresh + "SHORTCUT\tuser\tnew\r\nENTRY\tHKCU\tnew\t1.5.2\t1\r\n" + Committed, true, false); },
         FormatMessage1(T::WhyOwner, kOther)},
        {"a trusted folder whose record names a shortcut in another folder",
         [&] { PlantFolder(Fresh + "SHORTCUT\tC:\\WINDOWS\\QX Server.lnk\tnew\r\n" + Committed, false, false); },
         T::RecordRule::NotAStartup},
        {"an earlier folder others may change, with lines naming a newer version",
         [&] { PlantFolder(Fresh + "ENTRY\tHKLM\tnew\t1.5.3\t1\r\n" + Committed, false, true); },
         FormatMessage1(T::WhyRecordOpen, WellKnownSid::Everyone)},
        {"a link above the folder",
         [&] {
             WriteHostFile(OnC("ELSEWHERE/SERVER152/qxsetup.rec"),
                           "Quorvex Setup install record 2\r\n" + Fresh + "SHORTCUT\tcommon\tnew\r\n" + Committed);
             fs::create_directory_symlink(OnC("ELSEWHERE"), OnC("VELDARIM"));
         },
         FormatMessage1(T::FolderIsLink, "C:\\VELDARIM")},
        {"a folder above that others may write into",
         [&] {
             PlantFolder(Fresh + "SHORTCUT\tcommon\tnew\r\nENTRY\tHKLM\tnew\t1.5.2\t1\r\n" + Committed, false, false);
             fs::permissions(OnC("VELDARIM"), fs::perms::all);
         },
         Others + "renome\xE1-la, substitu\xED-la ou exclu\xED-la."},
    };
    struct Privileged {
        const char* Name;
        posix::TAccountRecord Account;
        const char* Arguments;
    };
    const Privileged Runs[] = {
        {"a silent install as the local system account", {true, true},
         "/VERYSILENT /LOG=C:\\MEDIA\\run.log"},
        {"the window opened and closed by an administrator", {true, false}, "/LOG=C:\\MEDIA\\run.log"},
        {"a removal with purge by an administrator", {true, false},
         "/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\VELDARIM\\SERVER152 /LOG=C:\\MEDIA\\run.log"},
    };
    for (const Case& C : Cases) {
        for (const Privileged& R : Runs) {
            SCOPED_TRACE(std::string(C.Name) + ", " + R.Name);
            ResetMachine();
            fs::remove_all(Root / "xdg" / "autostart");
            fs::create_directories(Root / "xdg" / "autostart");
            WriteHostFile(OnC("Startup/mine.desktop"), "the administrator's own");
            MakeMedia();
            Account = {};
            C.Plant();
            Account = R.Account;
            const auto Before = Everything();
            EXPECT_EQ(Run(R.Arguments), 5);
            EXPECT_EQ(Everything(), Before);
            const std::string Said = ReadHostFile(OnC("MEDIA/run.log"));
            EXPECT_NE(Said.find(C.Why), std::string::npos) << Said;
        }
    }
}

// The other kind of run's unfinished work is not this run's: an
// administrator's run never finishes what a run without their rights
// recorded in a trusted folder, nor the other way round.
TEST_F(TrustOrderTest, AnUnfinishedRunIsCarriedOutOnlyByARunOfItsOwnKind) {
    struct Case {
        const char* Name;
        bool Machine;  // the run that finds the record
        std::string Lines;
    };
    const Case Cases[] = {
        {"a per-user run left, an administrator runs", true,
         "BEGIN\tfresh\tuser\r\nSHORTCUT\tuser\tnew\r\nENTRY\tHKCU\tnew\t1.5.2\t1\r\nCOMMIT\r\n"},
        {"a machine-wide run left, a user runs", false,
         "BEGIN\tfresh\tmachine\r\nSHORTCUT\tuser\tnew\r\nENTRY\tHKLM\tnew\t1.5.2\t1\r\nCOMMIT\r\n"},
        {"a run of one kind with the other's entry", true,
         "BEGIN\tfresh\tmachine\r\nENTRY\tHKCU\tnew\t1.5.2\t1\r\nCOMMIT\r\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetMachine();
        MakeMedia();
        WriteHostFile(OnC("APP/qxserv32.exe"), "a program");
        WriteHostFile(OnC("APP/qxsetup.rec"), "Quorvex Setup install record 2\r\n" + C.Lines);
        Account = {C.Machine, false};
        const auto Before = Snapshot();
        EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\run.log"), 5);
        EXPECT_EQ(Snapshot(), Before);
        EXPECT_NE(ReadHostFile(OnC("MEDIA/run.log")).find(T::RecordRule::OtherKind), std::string::npos);
    }
}

}  // namespace
