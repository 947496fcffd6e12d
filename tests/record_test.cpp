// The install record: what an install, its take-back, the recovery of a run
// cut short and the uninstall may change, and that they change nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "archive/archive_writer.h"
#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/setup_run.h"
#include "installer/install_folder.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "installer_probe.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/shell_record.h"
#include "platform/registry.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

using qxtest::kData;
using qxtest::kKey;
using qxtest::kSeven;

// The torn tail and the header of the record itself.
class RecordFileTest : public qxtest::TScratch {};

TEST_F(RecordFileTest, ACutLastLineIsIgnoredAndWrittenOverAndAForeignFileIsNeverActedOn) {
    fs::create_directories(OnC("APP"));
    std::string Cause;
    auto Folder = TInstallFolder::Open("C:\\APP", Cause);
    ASSERT_TRUE(Folder) << Cause;
    {
        TInstallRecord Record(*Folder);
        EXPECT_FALSE(Record.Open());
        Record.Add(skBegin, "", "fresh");
        TRecordStep File;
        File.Kind = skFile;
        File.Path = "qxserv32.exe";
        File.Tag = "0123456789abcdef";
        Record.Add(File);
    }
    // The power went while the next line was written.
    {
        std::string Text = ReadHostFile(OnC("APP/qxsetup.rec"));
        WriteHostFile(OnC("APP/qxsetup.rec"), Text + "FILE\tConf");
    }
    {
        TInstallRecord Again(*Folder);
        ASSERT_TRUE(Again.Open());
        ASSERT_EQ(Again.Runs().size(), 1u);
        ASSERT_EQ(Again.Runs()[0].Steps.size(), 1u);
        EXPECT_EQ(Again.Runs()[0].Steps[0].Path, "qxserv32.exe");
        ASSERT_NE(Again.Unfinished(), nullptr);
        // What follows is never glued to the cut line.
        Again.Add(skDone);
    }
    EXPECT_EQ(ReadHostFile(OnC("APP/qxsetup.rec")),
              std::string("Quorvex Setup install record 2\r\nBEGIN\tfresh\t") + TRecordRules::OfMachine().Scope() +
                  "\r\nFILE\tqxserv32.exe\t0123456789abcdef\r\nDONE\r\n");
    {
        TInstallRecord Third(*Folder);
        ASSERT_TRUE(Third.Open());
        EXPECT_EQ(Third.Unfinished(), nullptr);
    }

    // A file of that name that is no record of ours: never read as one, never written to.
    WriteHostFile(OnC("APP/qxsetup.rec"), "something else\r\nFILE\tC:\\APP\\important.doc\r\n");
    TInstallRecord Foreign(*Folder);
    EXPECT_THROW(Foreign.Open(), TRecordRefused);
    EXPECT_THROW(Foreign.Add(skBegin, "", "fresh"), Exception);
    EXPECT_EQ(ReadHostFile(OnC("APP/qxsetup.rec")), "something else\r\nFILE\tC:\\APP\\important.doc\r\n");
}

class RecordTest : public qxtest::TRecordFixture {};

// What was seen, each case once, through the command line as an administrator would.
TEST_F(RecordTest, TheNineWaysToLoseDataOrBreakAnInstallation) {
    struct Case {
        const char* Name;
        std::function<void()> Check;
    };
    const Case Cases[] = {
        {"1. an uninstaller run on another folder removes nothing there, nor the real installation's entry",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             WriteHostFile(OnC("TOOLS/other.exe"), "someone's tool");
             fs::copy_file(OnC("APP/qxsetup.exe"), OnC("TOOLS/qxsetup.exe"));
             WriteHostFile(OnC("rootfile.sys"), "the drive's own");
             const auto Before = Snapshot();
             EXPECT_EQ(Run("/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\TOOLS"), 5);
             EXPECT_EQ(Run("/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\"), 5);
             EXPECT_EQ(Snapshot(), Before);
             // Without a folder named, the removal acts on the one the entry names.
             EXPECT_EQ(InstalledFolder(), "C:\\APP");
         }},
        {"2. no removal goes through a link",
         [this] {
             MakeMedia();
             MakeBystanders();
             fs::create_directories(OnC("APP/TMP"));
             fs::create_directory_symlink(Root / "outside" / "data", OnC("APP/TMP/LINKED"));
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             EXPECT_EQ(Run("/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\APP"), 0);
             EXPECT_EQ(ReadHostFile(Root / "outside" / "data" / "precious.db"), "behind the link");
             EXPECT_TRUE(fs::is_symlink(OnC("APP/DATA")));
             EXPECT_TRUE(fs::is_symlink(OnC("APP/TMP/LINKED")));
             EXPECT_EQ(ReadHostFile(OnC("APP/bystander.txt")), "not the installer's");
         }},
        {"3. the take-back of a failed fresh install keeps what others saved meanwhile",
         [this] {
             MakeMedia("new", true);
             fs::remove(OnC("MEDIA/SERVER15.002"));  // the second disk is not there
             fs::create_directories(OnC("APP"));
             int Blocks = 0;
             posix::SetMessageHook([this, Blocks]() mutable {
                 if (++Blocks == 1) WriteHostFile(OnC("APP/NOVA/memo.txt"), "saved by another program");
             });
             EXPECT_EQ(Run("/DIR=C:\\APP\\NOVA /VERYSILENT /NOLAUNCH"), 4);
             posix::SetMessageHook(nullptr);
             EXPECT_EQ(ReadHostFile(OnC("APP/NOVA/memo.txt")), "saved by another program");
             EXPECT_EQ(std::distance(fs::directory_iterator(OnC("APP/NOVA")), {}), 1);
         }},
        {"4. a failed fresh install puts back files of the same names byte for byte",
         [this] {
             MakeMedia();
             WriteHostFile(OnC("APP/qxsindex.qxd"), "an index made by hand");
             WriteHostFile(OnC("APP/qxsuser.qxd"), "users made by hand");
             const auto Before = Snapshot();
             // Everything is in place, then the run fails just before it would be done.
             TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
                 if (Kind == skCommit && !Written) throw Exception("Erro gravando um Stream");
             };
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 5);
             TInstallRecord::OnStep = nullptr;
             EXPECT_EQ(Snapshot(), Before);
         }},
        {"5. reinstalling after an uninstall is an upgrade without earlier programs",
         [this] {
             MakeMedia("old");
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             for (const char* Name : kData) WriteHostFile(OnC(std::string("APP/") + Name), std::string("served ") + Name);
             ASSERT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP"), 0);
             MakeMedia("new");
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             for (const char* Name : kData) EXPECT_EQ(ReadHostFile(OnC(std::string("APP/") + Name)), std::string("served ") + Name);
             EXPECT_EQ(ReadHostFile(OnC("APP/qxserv32.exe")), "new qxserv32.exe");
             EXPECT_EQ(ReadHostFile(OnC("APP/Confgnet.exe")), "new Confgnet.exe");
             EXPECT_FALSE(fs::exists(OnC("APP/BACKUP/qxserv32.exe")));
             EXPECT_TRUE(fs::exists(OnC("APP/qxsetup.exe")));
             EXPECT_TRUE(EntryThere());
         }},
        {"6/9. an uninstall that cannot remove a file in use changes nothing and says what is in use",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             const auto Before = Snapshot();
             {
                 TFileStream InUse("C:\\APP\\Confgnet.exe", fmOpenReadShared);
                 EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\uninstall.log"), 5);
             }
             EXPECT_EQ(Snapshot(), Before);
             EXPECT_NE(ReadHostFile(OnC("MEDIA/uninstall.log")).find(std::string(T::InUse) + " | C:\\APP\\Confgnet.exe"),
                       std::string::npos);
             // Once it is free, the removal goes through, and a reinstall has its own copy.
             EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP"), 0);
             EXPECT_FALSE(EntryThere());
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             EXPECT_TRUE(fs::exists(OnC("APP/qxsetup.exe")));
         }},
        {"7. an install killed part-way is taken back at the next start, which then installs",
         [this] {
             MakeMedia();
             const auto Before = Snapshot();
             pid_t Child = fork();
             if (Child == 0) {
                 TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
                     if (Kind == skSetWhole && Written) _exit(77);
                 };
                 Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP");
                 _exit(0);
             }
             int Status = 0;
             waitpid(Child, &Status, 0);
             ASSERT_EQ(WEXITSTATUS(Status), 77);
             bool Staged = false;
             for (const auto& Entry : fs::directory_iterator(OnC("APP")))
                 Staged = Staged || Entry.path().filename().string().rfind("~QXNEW.", 0) == 0;
             EXPECT_TRUE(Staged);
             TRecovery Recovery = RecoverFolder("C:\\APP");
             EXPECT_TRUE(Recovery.Found);
             EXPECT_FALSE(Recovery.Completed);
             EXPECT_EQ(Snapshot(), Before);
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
         }},
        {"8. a failed upgrade leaves BACKUP as it was and says the installed version is untouched",
         [this] {
             MakeMedia("old");
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);  // BACKUP holds the old set
             MakeMedia("new");
             for (const char* Name : kData) WriteHostFile(OnC(std::string("APP/") + Name), std::string("served ") + Name);
             const auto Before = Snapshot();
             {
                 TFileStream Locked("C:\\APP\\qxsinfo.qxd", fmOpenReadShared);
                 EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\upgrade.log"), 5);
             }
             EXPECT_EQ(Snapshot(), Before);
             EXPECT_NE(ReadHostFile(OnC("MEDIA/upgrade.log")).find(T::EarlierStillInstalled), std::string::npos);
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "outside");
        fs::remove_all(Root / "registry");
        fs::create_directories(OnC("Startup"));
        Dialogs.Shown.clear();
        Dialogs.Answers.clear();
        C.Check();
    }
}

TEST_F(RecordTest, AMachineWideInstallationIsNotTouchedByARemovalWithoutAdministratorRights) {
    MakeMedia();
    Account.Administrator = true;
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    ASSERT_TRUE(TRegistry(rrLocalMachine).KeyExists(kKey));
    const auto Before = Snapshot();
    Account.Administrator = false;
    // This host cannot ask for the rights: the removal says so and changes nothing.
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /LOG=C:\\MEDIA\\uninstall.log"), 5);
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_NE(ReadHostFile(OnC("MEDIA/uninstall.log")).find(T::NeedsAdministrator), std::string::npos);
    Account.Administrator = true;
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT"), 0);
    EXPECT_FALSE(EntryThere());
    EXPECT_FALSE(fs::exists(OnC("APP/qxserv32.exe")));
}

// A power cut at every step of the record: before each line is written and
// after it is on the disk. The run is a child process that ends there without
// any clean-up; the recovery at the next start then leaves exactly the state
// before the run or exactly the one after it.
// The folders a fresh install made above its own go with it when it is
// removed with /PURGE, or taken back, each only when empty; a folder that
// was there before the install stays, empty or not.
TEST_F(RecordTest, FoldersMadeAboveTheInstallationGoWithItWhenEmpty) {
    struct Case {
        const char* Name;
        std::function<void()> Before;  // the machine before the install
        std::function<void()> After;   // what happens between install and removal
        std::vector<const char*> Stay;
        std::vector<const char*> Gone;
    };
    const Case Cases[] = {
        {"both made, nothing else", [] {}, [] {}, {}, {"VENDOR/SUITE/APP", "VENDOR/SUITE", "VENDOR"}},
        {"the vendor's folder was there", [this] { fs::create_directories(OnC("VENDOR")); }, [] {}, {"VENDOR"},
         {"VENDOR/SUITE"}},
        {"another program's folder beside it since", [] {},
         [this] { fs::create_directories(OnC("VENDOR/OTHER")); }, {"VENDOR/OTHER", "VENDOR"}, {"VENDOR/SUITE"}},
        {"another program's file above it since", [] {},
         [this] { WriteHostFile(OnC("VENDOR/SUITE/notes.txt"), "theirs"); }, {"VENDOR/SUITE/notes.txt"},
         {"VENDOR/SUITE/APP"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetMachine();
        MakeMedia();
        C.Before();
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\VENDOR\\SUITE\\APP"), 0);
        C.After();
        EXPECT_EQ(Run("/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\VENDOR\\SUITE\\APP"), 0);
        for (const char* Name : C.Stay) EXPECT_TRUE(fs::exists(OnC(Name))) << Name;
        for (const char* Name : C.Gone) EXPECT_FALSE(fs::exists(OnC(Name))) << Name;
    }
    // A fresh install cut short and taken back by the next run: its folders go too.
    ResetMachine();
    MakeMedia();
    TInstallRecord::OnStep = [](TStepKind Kind, bool Written) {
        if (Kind == skSetWhole && Written) throw Exception("Erro gravando um Stream");
    };
    EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\VENDOR\\SUITE\\APP"), 5);
    TInstallRecord::OnStep = nullptr;
    EXPECT_FALSE(fs::exists(OnC("VENDOR")));
}

class CrashTest : public RecordTest {
protected:
    // What differs between two snapshots, name by name, for a failure to show.
    static std::string Differences(const std::map<std::string, std::string>& A,
                                   const std::map<std::string, std::string>& B) {
        std::string Text = "\nfrom the other state:";
        for (const auto& [Name, Value] : A)
            if (!B.count(Name) || B.at(Name) != Value) Text += "\n  " + Name + ": " + Value.substr(0, 120);
        for (const auto& [Name, Value] : B)
            if (!A.count(Name)) Text += "\n  " + Name + " missing";
        return Text;
    }
    struct TKind {
        const char* Name;
        std::function<void()> Prepare;  // the state before the run
        std::string Arguments;          // the run
    };
    // Runs Kind cut at every point in turn; returns the number of points.
    // With LoseRegistry, what the run changes in the registry once it has
    // committed never reaches it, as a power cut takes what was not yet
    // written to the disk.
    int CrashEverywhere(const TKind& Kind, bool LoseRegistry = false) {
        auto Fresh = [&] {
            fs::remove_all(OnC(""));
            fs::remove_all(Root / "outside");
            fs::remove_all(Root / "registry");
            fs::create_directories(OnC("Startup"));
            Kind.Prepare();
        };
        Fresh();
        const auto Old = Snapshot();
        EXPECT_EQ(Run(Kind.Arguments), 0);
        const auto New = Snapshot();
        EXPECT_NE(Old, New);
        int Points = 0;
        for (int K = 1;; ++K) {
            Fresh();
            pid_t Child = fork();
            if (Child == 0) {
                int Seen = 0;
                TInstallRecord::OnStep = [K, &Seen, LoseRegistry](TStepKind Step, bool Written) {
                    if (LoseRegistry && Step == skCommit && Written) posix::SetRegistryChangesLost(true);
                    if (++Seen == K) _exit(77);
                };
                int Code = Run(Kind.Arguments);
                _exit(Code == 0 ? 0 : 1);
            }
            int Status = 0;
            waitpid(Child, &Status, 0);
            if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 77) {
                if (LoseRegistry && WIFEXITED(Status) && WEXITSTATUS(Status) == 1) {
                    // The run could not see its removal of the entry reach the
                    // registry, and said so: the next run finishes it.
                    EXPECT_TRUE(RecoverFolder("C:\\APP").Left.empty());
                    const auto After = Snapshot();
                    EXPECT_TRUE(After == New) << Kind.Name << ": the run after one that said it did not finish"
                                              << Differences(After, New);
                    break;
                }
                EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the run itself failed at " << K;
                break;
            }
            ++Points;
            TRecovery Recovery = RecoverFolder("C:\\APP");
            EXPECT_TRUE(Recovery.Left.empty()) << K;
            const auto After = Snapshot();
            const bool Whole = After == Old || After == New;
            EXPECT_TRUE(Whole) << Kind.Name << ": neither the state before nor after, cut at " << K
                               << Differences(After, New) << Differences(After, Old);
            if (!Whole || !Recovery.Left.empty()) break;
        }
        return Points;
    }
};

TEST_F(CrashTest, AFreshInstallAnUpgradeAndAnUninstallCutAtEveryStepRecoverToBeforeOrAfter) {
    const TKind Kinds[] = {
        {"fresh install beside an index of the same name",
         [this] {
             MakeMedia("new");
             MakeBystanders();
             WriteHostFile(OnC("APP/qxsindex.qxd"), "an index made by hand");
         },
         "/VERYSILENT /NOLAUNCH /DIR=C:\\APP"},
        {"upgrade",
         [this] {
             MakeMedia("old");
             MakeBystanders();
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             for (const char* Name : kData) WriteHostFile(OnC(std::string("APP/") + Name), std::string("served ") + Name);
             MakeMedia("new");
         },
         "/VERYSILENT /NOLAUNCH /DIR=C:\\APP"},
        {"uninstall",
         [this] {
             MakeMedia("new");
             MakeBystanders();
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
         },
         "/UNINSTALL /VERYSILENT /DIR=C:\\APP"},
        {"uninstall with purge",
         [this] {
             MakeMedia("new");
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
         },
         "/UNINSTALL /PURGE /VERYSILENT /DIR=C:\\APP"},
        {"fresh install beside an installation elsewhere, whose shortcut and entry it takes over",
         [this] {
             MakeMedia("old");
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QSA"), 0);
             MakeMedia("new");
         },
         "/VERYSILENT /NOLAUNCH /DIR=C:\\APP"},
    };
    for (const TKind& Kind : Kinds) {
        for (bool LoseRegistry : {false, true}) {
            SCOPED_TRACE(std::string(Kind.Name) + (LoseRegistry ? ", the registry's changes lost after the commit" : ""));
            int Points = CrashEverywhere(Kind, LoseRegistry);
            std::printf("%s%s: %d crash points, each recovered to the state before or after\n", Kind.Name,
                        LoseRegistry ? " (registry changes after the commit lost)" : "", Points);
            EXPECT_GT(Points, 10);
        }
    }
}

}  // namespace
