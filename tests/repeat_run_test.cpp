// The repeat-run rule: a silent run over the version installed, with its
// programs whole, changes nothing; /REPAIR puts back only the programs that
// differ; /FORCE, another version, media without a version and the window
// install as they always did.
#include <filesystem>
#include <regex>

#include "installer/repeat_run.h"
#include "installer/texts.h"
#include "platform/files.h"
#include "record_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace T = InstallerText;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

// A sum here is 64 characters long, as in the record's lines, and both letters are hex digits. A
// program counts as whole when its recorded sum equals its present one. An empty present sum means
// the file is missing, an empty recorded one that no sum was kept.
const std::string kSum(64, 'a');
const std::string kOtherSum(64, 'b');

// The decision alone, from what the machine says.
TEST(RepeatRule, DecidesFromTheVersionsAndEveryPartOfTheInstallation) {
    // Builds the one state in which nothing needs doing: entry and record both name 1.5.2, every
    // program has matching sums, and shortcut and entry are whole. Each case spoils a copy of its
    // own, so a plan can be traced to the one change the case makes.
    auto Whole = [] {
        TInstalled I;
        I.Present = I.EntryHere = I.EntryVersioned = I.Recorded = I.RecordVersioned = true;
        I.EntryVersion = I.RecordVersion = "1.5.2";
        I.Programs = {{"qxserv32.exe", kSum, kSum}, {"Confgnet.exe", kSum, kSum}, {"qxsetup.exe", kSum, kSum}};
        I.Shortcut = "C:\\Startup\\QX Server.lnk";
        I.ShortcutWhole = I.EntryWhole = true;
        return I;
    };
    // The entry as ReadInstalled sees it once it does not say what the install wrote.
    auto EntryDiffers = [](TInstalled& I) { I.EntryWhole = false; };
    // Change is applied to a fresh whole installation before the decision. Differ, Shortcut and
    // Entry name the parts expected to be found different; the flags default to false, so a row
    // spells them out only when it expects one.
    struct Case {
        const char* Name;
        TRunRequest Request;
        std::function<void(TInstalled&)> Change;
        TRunPlan Plan;
        std::vector<std::string> Differ;
        bool Shortcut = false;
        bool Entry = false;
    };
    // The request is filled by position: silent, repair, force, then the version of the media. An
    // empty version stands for media without one.
    const TRunRequest Silent{true, false, false, "1.5.2"};
    const TRunRequest Repair{true, true, false, "1.5.2"};
    // The rows also fix which rule wins. Force beats everything, even older media. Older media
    // beat repair, the window and a missing entry: with 1.5.1 against an installed 1.5.2, either
    // the entry or the record is enough to give rpOlder. Only then do the parts count: a differing
    // program or shortcut means a full install without /REPAIR and a repair with it, while a
    // differing entry alone is a repair in both.
    const Case Cases[] = {
        {"same version, whole", Silent, [](TInstalled&) {}, rpNothing, {}},
        {"same version, whole, /REPAIR", Repair, [](TInstalled&) {}, rpNothing, {}},
        {"same version, whole, /FORCE", {true, false, true, "1.5.2"}, [](TInstalled&) {}, rpInstall, {}},
        {"the window", {false, false, false, "1.5.2"}, [](TInstalled&) {}, rpInstall, {}},
        {"media without a version", {true, false, false, ""}, [](TInstalled&) {}, rpInstall, {}},
        {"media without a version, /REPAIR", {true, true, false, ""}, [](TInstalled&) {}, rpInstall, {}},
        {"another version", {true, false, false, "1.5.3"}, [](TInstalled&) {}, rpInstall, {}},
        {"another version, /REPAIR", {true, true, false, "1.5.3"}, [](TInstalled&) {}, rpInstall, {}},
        {"nothing installed", Silent, [](TInstalled& I) { I.Present = false; }, rpInstall, {}},
        {"the record names another version", Silent, [](TInstalled& I) { I.RecordVersion = "1.5.1"; }, rpInstall, {}},
        {"no committed install in the record", Silent, [](TInstalled& I) { I.Recorded = false; }, rpInstall, {}},
        // The entry alone differs from the record's last install: written again, nothing else.
        {"no entry for this folder", Silent, [&](TInstalled& I) { I.EntryHere = false; EntryDiffers(I); }, rpRepair, {},
         false, true},
        {"an entry without a version", Silent,
         [&](TInstalled& I) { I.EntryVersioned = false; I.EntryVersion.clear(); EntryDiffers(I); }, rpRepair, {},
         false, true},
        {"the entry names another version", Silent, [&](TInstalled& I) { I.EntryVersion = "1.5.1"; EntryDiffers(I); },
         rpRepair, {}, false, true},
        {"the entry's removal command changed", Silent, EntryDiffers, rpRepair, {}, false, true},
        {"a program that differs", Silent, [](TInstalled& I) { I.Programs[0].Now = kOtherSum; }, rpInstall,
         {"qxserv32.exe"}},
        {"a program that differs, /REPAIR", Repair, [](TInstalled& I) { I.Programs[0].Now = kOtherSum; }, rpRepair,
         {"qxserv32.exe"}},
        {"a program missing, /REPAIR", Repair, [](TInstalled& I) { I.Programs[1].Now.clear(); }, rpRepair,
         {"Confgnet.exe"}},
        {"the installer's copy missing", Silent, [](TInstalled& I) { I.Programs[2].Now.clear(); }, rpInstall,
         {"qxsetup.exe"}},
        {"the installer's copy missing, /REPAIR", Repair, [](TInstalled& I) { I.Programs[2].Now.clear(); }, rpRepair,
         {"qxsetup.exe"}},
        {"the shortcut missing", Silent, [](TInstalled& I) { I.ShortcutWhole = false; }, rpInstall, {}, true},
        {"the shortcut missing, /REPAIR", Repair, [](TInstalled& I) { I.ShortcutWhole = false; }, rpRepair, {}, true},
        {"shortcut, copy and entry, /REPAIR", Repair,
         [&](TInstalled& I) { I.ShortcutWhole = false; I.Programs[2].Now = kOtherSum; EntryDiffers(I); }, rpRepair,
         {"qxsetup.exe"}, true, true},
        {"a program and the entry differ", Silent,
         [&](TInstalled& I) { I.Programs[0].Now = kOtherSum; EntryDiffers(I); }, rpInstall, {"qxserv32.exe"}, false,
         true},
        // Never back to an older version unasked.
        {"older media", {true, false, false, "1.5.1"}, [](TInstalled&) {}, rpOlder, {}},
        {"older media, /REPAIR", {true, true, false, "1.5.1"}, [](TInstalled&) {}, rpOlder, {}},
        {"older media, the window", {false, false, false, "1.5.1"}, [](TInstalled&) {}, rpOlder, {}},
        {"older media, /FORCE", {true, false, true, "1.5.1"}, [](TInstalled&) {}, rpInstall, {}},
        {"older than the record's, the entry gone", {true, false, false, "1.5.1"},
         [](TInstalled& I) { I.EntryHere = false; }, rpOlder, {}},
        {"older than the entry's, no record", {true, false, false, "1.5.1"},
         [](TInstalled& I) { I.Recorded = false; }, rpOlder, {}},
        {"1.10 is newer than 1.9", {true, false, false, "1.9"},
         [](TInstalled& I) { I.EntryVersion = I.RecordVersion = "1.10"; }, rpOlder, {}},
        {"no sum kept (an older installer placed it), /REPAIR", Repair,
         [](TInstalled& I) { I.Programs[0].Recorded.clear(); }, rpRepair, {"qxserv32.exe"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new copy for every row; a change made by one case would otherwise carry over into the
        // next.
        TInstalled Installed = Whole();
        C.Change(Installed);
        const TRunDecision Decision = DecideRun(C.Request, Installed);
        EXPECT_EQ(Decision.Plan, C.Plan);
        // An install writes the whole set whatever differed, so its parts are compared only where
        // the row lists programs. For the other plans an unexpected part is an error too, because
        // the parts say what will be written.
        if (C.Plan != rpInstall || !C.Differ.empty()) {
            EXPECT_EQ(Decision.Differ, C.Differ);
            EXPECT_EQ(Decision.Shortcut, C.Shortcut);
            EXPECT_EQ(Decision.Entry, C.Entry);
        }
    }
}

// Parts compare as numbers, not as text: 1.10 is above 1.9 because 10 is above 9, and 1.05 equals
// 1.5. A version that runs out of parts first is the lower one, so 1.5 comes before 1.5.1. Parts
// with letters are still ordered, beta before rc.
TEST(RepeatRule, OrdersVersionsPartByPart) {
    struct Case {
        const char* A;
        const char* B;
        int Sign;
    };
    const Case Cases[] = {
        {"1.5.2", "1.5.2", 0}, {"1.5.2", "1.6.0", -1}, {"1.6.0", "1.5.2", 1},  {"1.10", "1.9", 1},
        {"1.5", "1.5.1", -1},  {"1.05", "1.5", 0},     {"1.5.2-beta", "1.5.2-rc", -1}, {"2", "10", -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " " + C.B);
        const int Got = CompareVersions(C.A, C.B);
        // Only the sign is the contract. The expression turns a result of 7 into 1 - 0 = 1 and one
        // of -7 into 0 - 1 = -1, so the comparison may return any size of number.
        EXPECT_EQ((Got > 0) - (Got < 0), C.Sign);
    }
}

// Runs the installer against the fixture's machine and reads back what it left: the log, the
// installed files and the uninstall entry.
class RepeatRunTest : public qxtest::TRecordFixture {
protected:
    // Holds text only after a run that was given /LOG with this path; the plain first installs in
    // these tests are not.
    std::string Log() { return ReadHostFile(OnC("MEDIA/setup.log")); }
    std::string Installed(const std::string& Name) { return ReadHostFile(OnC("APP/" + Name)); }
    std::unique_ptr<TFileStream> Hold;  // the server, running
    // A missing key and a missing value both read as "(none)", so a test can compare one string
    // for the present and the absent case.
    std::string EntryVersion() {
        std::string Version;
        if (!TRegistry(rrCurrentUser).ReadString(qxtest::kKey, "DisplayVersion", Version)) return "(none)";
        return Version;
    }
};

// The same table from the command line, on a real installation of 1.5.2.
TEST_F(RepeatRunTest, ASilentRunChangesNothingOnlyOverTheSameVersionWholeInEveryPart) {
    // The four outcomes seen from outside. Repair and entry-only share most checks, since both
    // must end in the state right after the first install; they part over what the log says.
    enum TExpect { exNothing, exUpgrade, exRepair, exEntry };
    struct Case {
        const char* Name;
        std::function<void()> Change;  // to the installation, or the media
        std::string Arguments;
        TExpect Expect;
    };
    const std::string Silent = "/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log";
    // Returns the change instead of making it, because the table is built before any case has an
    // installation to alter. The pointer it keeps stays good since the names passed are string
    // literals.
    auto Alter = [this](const char* Name) { return [this, Name] { WriteHostFile(OnC(std::string("APP/") + Name), "changed"); }; };
    // Damage to the data file is not damage to the installation: the server changes it in normal
    // use, so that row expects nothing to happen. /REPAIR does not hold back media of another
    // version, which still bring a full upgrade.
    const Case Cases[] = {
        {"same version, whole", [] {}, Silent, exNothing},
        // The server is not started either: nothing was done.
        {"same version, whole, no /NOLAUNCH", [] {}, "/VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log", exNothing},
        {"same version, whole, server running", [this] { Hold = std::make_unique<TFileStream>("C:\\APP\\qxserv32.exe", fmOpenReadShared); },
         Silent, exNothing},
        {"same version, whole, /REPAIR", [] {}, Silent + " /REPAIR", exNothing},
        {"same version, the data changed by the server", Alter("qxsuser.qxd"), Silent, exNothing},
        {"same version, whole, /FORCE", [] {}, Silent + " /FORCE", exUpgrade},
        {"same version, a program changed", Alter("qxserv32.exe"), Silent, exUpgrade},
        {"same version, a program changed, /REPAIR", Alter("qxserv32.exe"), Silent + " /REPAIR", exRepair},
        {"same version, a program missing, /REPAIR", [this] { fs::remove(OnC("APP/Confgnet.exe")); },
         Silent + " /REPAIR", exRepair},
        {"same version, the installer's copy missing", [this] { fs::remove(OnC("APP/qxsetup.exe")); }, Silent, exUpgrade},
        {"same version, the installer's copy changed, /REPAIR", Alter("qxsetup.exe"), Silent + " /REPAIR", exRepair},
        {"same version, the shortcut missing", [this] { fs::remove(OnC("Startup/QX Server.desktop")); }, Silent, exUpgrade},
        {"same version, the shortcut and the copy missing, /REPAIR",
         [this] { fs::remove(OnC("Startup/QX Server.desktop")); fs::remove(OnC("APP/qxsetup.exe")); }, Silent + " /REPAIR",
         exRepair},
        {"same version, the shortcut leads elsewhere, /REPAIR",
         [this] { WriteHostFile(OnC("Startup/QX Server.desktop"), "[Desktop Entry]\nExec=/other/qxserv32.exe\n"); }, Silent + " /REPAIR", exRepair},
        // The entry alone is written again by any run, and nothing else changes.
        {"same version, the entry gone", [this] { TRegistry(rrCurrentUser).DeleteKey(qxtest::kKey); }, Silent, exEntry},
        {"same version, the entry says another", [this] { TRegistry(rrCurrentUser).WriteString(qxtest::kKey, "DisplayVersion", "1.5.1"); },
         Silent, exEntry},
        {"same version, the entry's quiet removal changed",
         [this] { TRegistry(rrCurrentUser).WriteString(qxtest::kKey, "QuietUninstallString", "C:\\OTHER\\x.exe"); }, Silent,
         exEntry},
        {"another version", [this] { MakeMedia("newer"); SealMedia("1.5.3"); }, Silent, exUpgrade},
        {"another version, /REPAIR", [this] { MakeMedia("newer"); SealMedia("1.5.3"); }, Silent + " /REPAIR", exUpgrade},
        {"media without a version", [this] { SealMedia(""); }, Silent, exUpgrade},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each row gets its own machine and its own first install of 1.5.2, so the rows can be
        // reordered or removed without affecting one another.
        ResetMachine();
        MakeMedia();
        SealMedia("1.5.2");
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
        // Two snapshots are needed. Pristine is the state before the damage and is what a repair
        // must come back to; Before, taken after the damage, is what a run that does nothing must
        // leave, changed data file included.
        const auto Pristine = Snapshot();
        // The start-up shortcut is a desktop entry on this host.
        ASSERT_TRUE(Pristine.count("c/Startup/QX Server.desktop"));
        ASSERT_TRUE(Pristine.count("c/APP/qxsetup.exe"));
        C.Change();
        const auto Before = Snapshot();
        // Forgets launches up to this point, so the check at the end of the loop sees only those
        // of the second run.
        Shell.Launches.clear();
        // All four outcomes report success; only the log and the disk tell them apart.
        EXPECT_EQ(Run(C.Arguments), 0) << Log();
        // Lets go of the server's file once the run is over, so that it is not still open when the
        // next row resets the machine.
        Hold.reset();
        const auto After = Snapshot();
        const std::string Said = Log();
        switch (C.Expect) {
            case exNothing:
                EXPECT_EQ(After, Before);
                // The inner call fills in the version and the outer one the folder, so the order
                // of the two arguments matters.
                EXPECT_NE(Said.find(FormatMessage1(FormatMessage1(T::AlreadyInstalled, "1.5.2"), "C:\\APP")), std::string::npos)
                    << Said;
                break;
            case exUpgrade:
                // The BACKUP copy tells an upgrade from a repair: the repair rows below require
                // that no such folder exists.
                EXPECT_TRUE(fs::exists(OnC("APP/BACKUP/qxserv32.exe")));
                EXPECT_NE(Said.find(T::LogText::Upgrade), std::string::npos) << Said;
                // The \xE1 is one byte, the accented letter in the log's single-byte text. The
                // space after it ends the escape; a hex digit there would be taken as part of it.
                EXPECT_EQ(Said.find("J\xE1 instalado"), std::string::npos);
                break;
            case exRepair:
            case exEntry: {
                // Only the parts that differed are back; data, BACKUP, TMP and the rest as they were.
                const std::regex RepairRun("\r\nBEGIN\tupgrade[^\r]*\r\n[\\s\\S]*$");
                auto Without = After;
                // The repair adds a run of its own to the record, the one difference allowed. The
                // pattern takes everything from the line break before BEGIN to the end, using
                // [\s\S] because a dot does not match line breaks, and puts back the break that
                // closed the line before. What remains must equal the record of the first install.
                Without["c/APP/qxsetup.rec"] = std::regex_replace(After.at("c/APP/qxsetup.rec"), RepairRun, "\r\n");
                EXPECT_EQ(Without, Pristine);
                EXPECT_EQ(EntryVersion(), "1.5.2");
                if (C.Expect == exEntry) {
                    // Entry-only runs have their own wording, and no line about a file put back or
                    // restored may appear, as no file was touched. The break leaves before the
                    // repair checks, which would ask for such lines.
                    EXPECT_NE(Said.find(T::LogText::EntryAgain), std::string::npos) << Said;
                    EXPECT_NE(Said.find(FormatMessage1(FormatMessage1(T::EntryRepaired, "1.5.2"), "C:\\APP")),
                              std::string::npos)
                        << Said;
                    EXPECT_EQ(Said.find("Reposto:"), std::string::npos) << Said;
                    EXPECT_EQ(Said.find("Restaurado:"), std::string::npos) << Said;
                    break;
                }
                EXPECT_FALSE(fs::exists(OnC("APP/BACKUP")));
                EXPECT_NE(Said.find(T::LogText::Repairing), std::string::npos) << Said;
                EXPECT_NE(Said.find(T::Repaired), std::string::npos) << Said;
                // The log says what was put back, and nothing of the set that was not.
                EXPECT_EQ(Said.find("Restaurado: C:\\APP\\Qxsalias.qxd"), std::string::npos) << Said;
                EXPECT_NE(Said.find("Reposto: C:\\"), std::string::npos) << Said;
                break;
            }
        }
        // The programs are the set's, whatever happened to them.
        for (const char* Name : {"qxserv32.exe", "Confgnet.exe"}) {
            // Starts-with test on the row's name: rows beginning with "another" use the newer
            // media, whose files begin with "newe", the rest begin with "new ". A new row with
            // newer media must keep that prefix. Rows expecting nothing are covered by the
            // snapshots.
            if (C.Expect != exNothing) {
                EXPECT_EQ(Installed(Name).substr(0, 4), std::string(C.Name).rfind("another", 0) == 0 ? "newe" : "new ");
            }
        }
        // A run that changed nothing starts nothing either.
        if (C.Expect == exNothing) {
            EXPECT_TRUE(Shell.Launches.empty());
        }
    }
}

// After one run of this installer over an installation an older one made
// (its record keeps no sums), the next run finds the programs whole.
TEST_F(RepeatRunTest, AnInstallationWithoutSumsIsUpgradedOnceAndThenLeftAlone) {
    MakeMedia();
    SealMedia("1.5.2");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    const std::string Record = ReadHostFile(OnC("APP/qxsetup.rec"));
    // Cuts the last field, a tab and 64 hex digits, from each line that ends in one and keeps the
    // line break. The record then reads like one written without sums, while the programs
    // themselves are untouched.
    WriteHostFile(OnC("APP/qxsetup.rec"), std::regex_replace(Record, std::regex("\t[0-9a-f]{64}\r\n"), "\r\n"));
    const std::string Silent = "/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log";
    // Without a sum a program cannot be shown to be whole, so the same version is installed again
    // although no file differs.
    ASSERT_EQ(Run(Silent), 0);
    EXPECT_NE(Log().find(T::LogText::Upgrade), std::string::npos);
    // The upgrade must write the sum this time; without it every later silent run would upgrade
    // again.
    EXPECT_EQ(std::regex_search(ReadHostFile(OnC("APP/qxsetup.rec")),
                                std::regex("REPLACE\tqxserv32.exe\t[0-9a-f]{16}\t[0-9a-f]{64}\r\n")),
              true);
    const auto Before = Snapshot();
    ASSERT_EQ(Run(Silent), 0);
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_NE(Log().find("J\xE1 instalado"), std::string::npos);
}

// Media sealed without a version give the entry none, even over an entry that had one.
TEST_F(RepeatRunTest, AnUpgradeFromMediaWithoutAVersionLeavesTheEntryWithoutOne) {
    MakeMedia();
    SealMedia("1.5.2");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    EXPECT_EQ(EntryVersion(), "1.5.2");
    // Only the seal changes; the programs on the media are the same ones, so the lost version is
    // the only reason for this run to install.
    SealMedia("");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    EXPECT_EQ(EntryVersion(), "(none)");
    // And the record says so too: the next versioned run is an upgrade, not a repeat.
    EXPECT_NE(ReadHostFile(OnC("APP/qxsetup.rec")).find("ENTRY\tHKCU\tearlier\t-\t"), std::string::npos);
}

}  // namespace

namespace {

// The daily line with older media changes nothing and says so (6); /FORCE goes back.
TEST_F(RepeatRunTest, OlderMediaChangeNothingUnlessForced) {
    // Starts from an empty drive and registry, with just the Startup folder the shortcut goes
    // into.
    fs::remove_all(OnC(""));
    fs::remove_all(Root / "registry");
    fs::create_directories(OnC("Startup"));
    MakeMedia("newer");
    SealMedia("1.6.0");
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    // The media are made anew with the older set, while 1.6.0 stays installed.
    MakeMedia();
    SealMedia("1.5.2");
    const auto Before = Snapshot();
    // /NOLAUNCH is left out here, as on the daily line. The exit code 6 sets this refusal apart
    // from a repeat run, which also changes nothing but returns 0.
    EXPECT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log"), 6) << Log();
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_NE(Log().find("1.6.0 instalado em C:\\APP \xE9 mais novo que o 1.5.2"), std::string::npos) << Log();
    EXPECT_EQ(EntryVersion(), "1.6.0");
    EXPECT_EQ(Run("/VERYSILENT /FORCE /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\setup.log"), 0) << Log();
    EXPECT_EQ(EntryVersion(), "1.5.2");
    // The file's content shows that the program itself went back, not just the version in the
    // entry.
    EXPECT_EQ(Installed("qxserv32.exe"), "new qxserv32.exe");
}

}  // namespace
