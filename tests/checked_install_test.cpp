// The install from checked media: a program sealed with its set's manifest
// checks every volume before it uses it, names a damaged disk and lets the
// person give another copy or give up, changes nothing of an earlier
// installation until the whole set is checked, and a program that carries the
// whole set installs from itself.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/archive_writer.h"
#include "archive/program_overlay.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "installer/fmMain.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "installer/registration.h"
#include "platform/registry.h"
#include "platform/posix/shell_record.h"
#include "program_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

const char* const kSeven[] = {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxserver.log",
                              "qxsindex.qxd", "qxsinfo.qxd",  "qxsuser.qxd"};
const std::string kSuccess = "Instala\xE7\xE3o Concluida com SUCESSO !";

std::string InsertDisk(int Disk) {
    return "Por favor insira o Disco n\xBA [ " + std::to_string(Disk) + " ] e pressione \"OK\" para continuar.";
}
std::string DamagedBox(int Disk) {
    return "O Disco n\xBA [ " + std::to_string(Disk) +
           " ] est\xE1 danificado ou n\xE3o \xE9 o disco certo !\rInsira outra c\xF3pia do disco e pressione \"OK\" "
           "para continuar.";
}

class CheckedInstallTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        Fresh();
    }
    void TearDown() override {
        SetUnattended(false);
        posix::SetShellRecord(nullptr);
        unsetenv("TMPDIR");
        TScratch::TearDown();
    }
    // Drive C: with the sealed media in C:\MEDIA; what each case of a table starts from.
    void Fresh() {
        TScratch::SetUp();
        Dialogs = {};
        Shell = {};
        posix::SetDialogScript(&Dialogs);
        posix::SetShellRecord(&Shell);
        fs::create_directories(OnC("Startup"));
        fs::create_directories(OnC("TEMP"));
        setenv("TMPDIR", OnC("TEMP").c_str(), 1);
        Shell.StartupFolder = "C:\\Startup";
        Form = std::make_unique<TfrmMain>();
        Volumes = MakeSet("MEDIA", "new ");
        Manifest = {};
        for (const auto& V : Volumes) Manifest.Volumes.push_back(SumFile(V));
        WriteHostFile(OnC("setup-unsealed.exe"), qxtest::MakeProgram());
        SealProgram("C:\\setup-unsealed.exe", "C:\\MEDIA\\setup.exe", Manifest, {});
        UseProgram("C:\\MEDIA\\setup.exe");
    }
    // The set of the new version in three volumes: every file's content is Tag,
    // its name and bytes that do not compress.
    std::vector<std::string> MakeSet(const std::string& Folder, const std::string& Tag) {
        fs::create_directories(OnC(Folder));
        TArchiveWriter Writer("C:\\" + Folder + "\\SERVER15.CAB", "Servidor", 4096);
        for (const char* Name : kSeven)
            Writer.AddFile(std::string("C:\\VELDARIM\\SERVER152\\") + Name, qxtest::Stamp(2026, 11, 30, 10, 0, 0),
                           Content(Tag, Name));
        Writer.Finish();
        return Writer.Volumes();
    }
    static std::string Content(const std::string& Tag, const std::string& Name) {
        return Tag + Name + qxtest::Noise(1500, static_cast<unsigned>(Name.size()));
    }
    void UseProgram(const std::string& Program) {
        TfrmMainProbe::ProgramFile(*Form) = Program;
        TfrmMainProbe::SourceDir(*Form) = Program.substr(0, Program.rfind('\\') + 1);
    }
    void Answer(std::initializer_list<TModalResult> Results) {
        for (TModalResult R : Results) Dialogs.Answers.push_back({R, {}});
    }
    TInstallOutcome Install(const std::string& Folder = "C:\\APP") {
        Form->EdtCaminho.SetText(Folder);
        return Form->Install();
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> Texts;
        for (const auto& D : Dialogs.Shown) Texts.push_back(D.Text);
        return Texts;
    }
    void FlipByte(const std::string& Relative) {
        std::string Bytes = ReadHostFile(OnC(Relative));
        Bytes[Bytes.size() / 2] ^= 0x01;
        WriteHostFile(OnC(Relative), Bytes);
    }
    // Every file under a host folder with its bytes.
    static std::map<std::string, std::string> Tree(const fs::path& Folder) {
        std::map<std::string, std::string> Files;
        if (!fs::exists(Folder)) return Files;
        for (const auto& E : fs::recursive_directory_iterator(Folder))
            Files[fs::relative(E.path(), Folder).string()] = E.is_regular_file() ? ReadHostFile(E.path()) : "<dir>";
        return Files;
    }
    // What the installer must have left of its checked copies: nothing.
    void ExpectNoCopiesLeft() { EXPECT_TRUE(Tree(OnC("TEMP")).empty()) << "checked copies left behind"; }

    // The ways a disk can differ from the manifest sealed into the program.
    struct TDamage {
        const char* Label;
        std::function<void(CheckedInstallTest&)> Make;
        int Disk;
        // Whether the disk is named in a box the person answers: a disk the
        // manifest leaves out is never asked for, and ends the restore of the checked copies.
        bool Asked = true;
    };
    static std::vector<TDamage> Damages() {
        return {
    {"a byte flipped in disk 2", [](CheckedInstallTest& T) { T.FlipByte("MEDIA/SERVER15.002"); }, 2},
    {"disk 2 cut short",
     [](CheckedInstallTest& T) { fs::resize_file(T.OnC("MEDIA/SERVER15.002"), fs::file_size(T.OnC("MEDIA/SERVER15.002")) - 1); },
     2},
    {"disk 2 of another set",
     [](CheckedInstallTest& T) {
         T.MakeSet("OTHER", "other ");
         fs::copy_file(T.OnC("OTHER/SERVER15.002"), T.OnC("MEDIA/SERVER15.002"), fs::copy_options::overwrite_existing);
     },
     2},
    {"disk 1 damaged", [](CheckedInstallTest& T) { T.FlipByte("MEDIA/SERVER15.CAB"); }, 1},
    {"a disk the manifest does not know",
     [](CheckedInstallTest& T) {
         TManifest Short = T.Manifest;
         Short.Volumes.pop_back();
         SealProgram("C:\\setup-unsealed.exe", "C:\\MEDIA\\setup.exe", Short, {});
     },
     3, false},
        };
    }

    posix::TDialogScript Dialogs;
    posix::TShellRecord Shell;
    std::unique_ptr<TfrmMain> Form;
    std::vector<std::string> Volumes;
    TManifest Manifest;
};

TEST_F(CheckedInstallTest, SealedMediaAreCheckedOnceAndInstallWithEachDiskAskedOnce) {
    ASSERT_EQ(Volumes.size(), 3u);
    Answer({mrOk, mrOk});
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
    EXPECT_EQ(Shown(), (std::vector<std::string>{InsertDisk(2), InsertDisk(3)}));
    for (const char* Name : kSeven) EXPECT_TRUE(ReadHostFile(OnC(std::string("APP/") + Name)) == Content("new ", Name));
    ExpectNoCopiesLeft();
}

TEST_F(CheckedInstallTest, DamagedDiskIsNamedAndGivingUpInstallsNothing) {
    for (const TDamage& Damage : Damages()) {
        SCOPED_TRACE(Damage.Label);
        Fresh();
        Damage.Make(*this);
        // OK to each disk question up to the damaged one, then give up.
        for (int Disk = 2; Disk <= Damage.Disk; ++Disk) Answer({mrOk});
        if (Damage.Asked) Answer({mrCancel});
        TInstallOutcome Outcome = Install();
        EXPECT_EQ(Outcome.Kind, ocMediaMissing);
        EXPECT_NE(Outcome.Message.find("Disco n\xBA [ " + std::to_string(Damage.Disk) + " ]"), std::string::npos)
            << Outcome.Message;
        if (Damage.Asked) {
            ASSERT_FALSE(Dialogs.Shown.empty());
            EXPECT_EQ(Dialogs.Shown.back().Text, DamagedBox(Damage.Disk));
            EXPECT_EQ(Dialogs.Shown.back().Buttons, mbOKCancel);
        }
        EXPECT_FALSE(fs::exists(OnC("APP"))) << "a failed fresh install leaves its folder";
        EXPECT_TRUE(Shell.Links.empty());
        ExpectNoCopiesLeft();
    }
}

TEST_F(CheckedInstallTest, AnotherCopyOfADamagedDiskIsCheckedAndUsed) {
    std::string Good = ReadHostFile(OnC("MEDIA/SERVER15.002"));
    FlipByte("MEDIA/SERVER15.002");
    Dialogs.OnShow = [&](const posix::TDialogShown& Box) {
        // The person puts in a good copy of the disk the box names.
        if (Box.Text == DamagedBox(2)) WriteHostFile(OnC("MEDIA/SERVER15.002"), Good);
    };
    Answer({mrOk, mrOk, mrOk});
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
    EXPECT_EQ(Shown(), (std::vector<std::string>{InsertDisk(2), DamagedBox(2), InsertDisk(3)}));
    EXPECT_TRUE(ReadHostFile(OnC("APP/qxsuser.qxd")) == Content("new ", "qxsuser.qxd"));
}

TEST_F(CheckedInstallTest, GivingUpOnADiskQuestionIsACancelNotASuccess) {
    Answer({mrCancel});
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocCancelled);
    EXPECT_FALSE(fs::exists(OnC("APP")));
    ExpectNoCopiesLeft();
}

TEST_F(CheckedInstallTest, UnattendedRunTakesEachDiskBesideTheFirstAndAsksNobody) {
    SetUnattended(true);
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
    EXPECT_TRUE(ReadHostFile(OnC("APP/qxsuser.qxd")) == Content("new ", "qxsuser.qxd"));

    // A disk that is not there, or is damaged, ends the run as media missing.
    for (const char* Label : {"missing", "damaged"}) {
        SCOPED_TRACE(Label);
        Fresh();
        SetUnattended(true);
        if (std::string(Label) == "missing")
            fs::remove(OnC("MEDIA/SERVER15.003"));
        else
            FlipByte("MEDIA/SERVER15.003");
        Outcome = Install();
        EXPECT_EQ(Outcome.Kind, ocMediaMissing);
        EXPECT_NE(Outcome.Message.find("SERVER15.003"), std::string::npos) << Outcome.Message;
        EXPECT_FALSE(fs::exists(OnC("APP")));
        ExpectNoCopiesLeft();
    }
}

TEST_F(CheckedInstallTest, UpgradeWithADamagedDiskLeavesTheInstallationAsItWas) {
    for (const char* Name : kSeven) WriteHostFile(OnC(std::string("APP/") + Name), std::string("old ") + Name);
    WriteHostFile(OnC("APP/BACKUP/qxsuser.qxd"), "an earlier backup");
    const auto Before = Tree(OnC("APP"));
    FlipByte("MEDIA/SERVER15.002");
    Answer({mrOk, mrCancel});
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocMediaMissing);
    EXPECT_TRUE(Tree(OnC("APP")) == Before) << "the installation changed before the set was checked";
    ExpectNoCopiesLeft();
}

TEST_F(CheckedInstallTest, ProgramCarryingTheSetInstallsFromItselfWithoutAskingForDisks) {
    fs::create_directories(OnC("ONE"));
    SealProgram("C:\\setup-unsealed.exe", "C:\\ONE\\setup.exe", Manifest, Volumes);
    UseProgram("C:\\ONE\\setup.exe");
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
    EXPECT_TRUE(Dialogs.Shown.empty()) << Dialogs.Shown.front().Text;
    for (const char* Name : kSeven) EXPECT_TRUE(ReadHostFile(OnC(std::string("APP/") + Name)) == Content("new ", Name));
    ExpectNoCopiesLeft();

    // A set beside it still wins: it is checked against the program's manifest
    // like any loose media, and a different set is refused.
    fs::remove_all(OnC("APP"));
    MakeSet("ONE", "loose ");
    Answer({mrCancel});
    Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocMediaMissing);
    EXPECT_EQ(Shown(), (std::vector<std::string>{DamagedBox(1)}));
}

TEST_F(CheckedInstallTest, OneByteChangedInTheCarriedSetIsRefused) {
    fs::create_directories(OnC("ONE"));
    SealProgram("C:\\setup-unsealed.exe", "C:\\ONE\\setup.exe", Manifest, Volumes);
    std::string Bytes = ReadHostFile(OnC("ONE/setup.exe"));
    Bytes[1024 + fs::file_size(OnC("MEDIA/SERVER15.CAB")) + 7] ^= 0x40;
    WriteHostFile(OnC("ONE/setup.exe"), Bytes);
    UseProgram("C:\\ONE\\setup.exe");
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocMediaMissing);
    // One downloaded file: that file is named as what to get again, not a disk.
    EXPECT_EQ(Outcome.Message, "O arquivo setup.exe est\xE1 danificado ou incompleto !\r"
                               "Baixe ou copie o arquivo novamente e execute-o outra vez.");
    EXPECT_FALSE(fs::exists(OnC("APP")));
    ExpectNoCopiesLeft();
}

// A program whose sealed lines come in another order than the set's (as an
// earlier seal wrote them from a manifest made with `sha256sum SERVER15.*`)
// installs from the set's first volume on; sealed lines that are not one
// set's volumes are damaged media, refused before anything is installed.
TEST_F(CheckedInstallTest, SealedLinesAreTakenInTheSetsOrderAndLinesOfNoSetAreRefused) {
    constexpr int kForeign = -1;
    struct TCase {
        const char* Label;
        std::vector<int> Lines;  // volumes by index, as the sealed lines list them
        bool Carried;
        std::string Refusal;  // empty: installed
    };
    const TCase kCases[] = {
        {"sha256sum order, carried", {1, 2, 0}, true, ""},
        {"sha256sum order, loose", {1, 2, 0}, false, ""},
        {"reversed, carried", {2, 1, 0}, true, ""},
        {"a volume twice, carried", {0, 1, 1, 2}, true, FormatMessage1(ArchiveText::ManifestVolumeTwice, "SERVER15.002")},
        {"a file that is no volume, loose", {0, 1, 2, kForeign}, false,
         FormatMessage1(ArchiveText::ManifestForeignVolume, "README.TXT")},
        {"a gap, carried", {0, 2}, true, FormatMessage1(ArchiveText::ManifestGap, "SERVER15.002")},
        {"no first volume, loose", {1, 2}, false, "A lista de verifica\xE7\xE3o dos discos est\xE1 danificada !"},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Label);
        Fresh();
        WriteHostFile(OnC("MEDIA/README.TXT"), "leia-me");
        TManifest Listed;
        std::string Carried;
        for (int Line : Case.Lines) {
            const std::string Path = Line == kForeign ? "C:\\MEDIA\\README.TXT" : Volumes[static_cast<std::size_t>(Line)];
            Listed.Volumes.push_back(SumFile(Path));
            Carried += ReadHostFile(OnC("MEDIA/" + Path.substr(Path.rfind('\\') + 1)));
        }
        const std::string Program = Case.Carried ? "ONE/setup.exe" : "MEDIA/setup.exe";
        WriteHostFile(OnC(Program), qxtest::AppendSeal(qxtest::MakeProgram(), Case.Carried ? Carried : "", Listed.Text()));
        UseProgram(Case.Carried ? "C:\\ONE\\setup.exe" : "C:\\MEDIA\\setup.exe");
        if (!Case.Carried && Case.Refusal.empty()) Answer({mrOk, mrOk});
        TInstallOutcome Outcome = Install();
        ExpectNoCopiesLeft();
        if (!Case.Refusal.empty()) {
            EXPECT_EQ(Outcome.Kind, ocMediaMissing);
            EXPECT_EQ(Outcome.Message, Case.Refusal);
            EXPECT_TRUE(Dialogs.Shown.empty()) << Dialogs.Shown.front().Text;
            EXPECT_FALSE(fs::exists(OnC("APP")));
            continue;
        }
        ASSERT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
        for (const char* Name : kSeven) EXPECT_TRUE(ReadHostFile(OnC(std::string("APP/") + Name)) == Content("new ", Name));
    }
}

// The checked copies stay what was checked until the restore has read them:
// their folder is new, unguessable and the account's own, each copy is held
// against writers, and a copy changed anyway is refused as the restore reads
// it, with nothing installed.
TEST_F(CheckedInstallTest, ACopyChangedAfterItsCheckIsRefusedAndNothingIsInstalled) {
    for (bool Carried : {false, true}) {
        SCOPED_TRACE(Carried ? "the program carries the set" : "loose disks");
        Fresh();
        // The other set's first volume has the same size: only its bytes differ.
        MakeSet("OTHER", "old ");
        ASSERT_EQ(fs::file_size(OnC("OTHER/SERVER15.CAB")), fs::file_size(OnC("MEDIA/SERVER15.CAB")));
        if (Carried) {
            fs::create_directories(OnC("ONE"));
            SealProgram("C:\\setup-unsealed.exe", "C:\\ONE\\setup.exe", Manifest, Volumes);
            UseProgram("C:\\ONE\\setup.exe");
        } else {
            Answer({mrOk, mrOk});
        }
        bool Swapped = false;
        posix::SetMessageHook([&] {
            // While disk 3 is being checked, disk 1's copy is already held.
            fs::path Folder;
            for (const auto& E : fs::directory_iterator(OnC("TEMP"))) Folder = E.path();
            if (Swapped || Folder.empty() || !fs::exists(Folder / "SERVER15.002") || fs::exists(Folder / "SERVER15.003"))
                return;
            Swapped = true;
            const std::string Name = Folder.filename().string();
            EXPECT_EQ(Name.rfind("QXSETUP.", 0), 0u) << Name;
            EXPECT_GE(Name.size(), std::string("QXSETUP.").size() + 16) << "a name that can be guessed: " << Name;
            EXPECT_EQ(fs::status(Folder).permissions(), fs::perms::owner_all) << "the copies' folder is not private";
            const std::string Copy = "C:\\TEMP\\" + Name + "\\SERVER15.CAB";
            EXPECT_THROW(TFileStream(Copy, fmOpenWrite), Exception) << "a checked copy can be opened to write";
            EXPECT_THROW(TFileStream(Copy, fmCreate), Exception) << "a checked copy can be replaced";
            EXPECT_NO_THROW(TFileStream(Copy, fmOpenReadShared)) << "the restore cannot read a checked copy";
            // Someone who ignores the lock writes anyway.
            WriteHostFile(Folder / "SERVER15.CAB", ReadHostFile(OnC("OTHER/SERVER15.CAB")));
        });
        TInstallOutcome Outcome = Install();
        posix::SetMessageHook(nullptr);
        EXPECT_TRUE(Swapped);
        EXPECT_EQ(Outcome.Kind, ocMediaMissing) << Outcome.Message;
        EXPECT_NE(Outcome.Message.find("SERVER15.CAB"), std::string::npos) << Outcome.Message;
        EXPECT_FALSE(fs::exists(OnC("APP"))) << "files of the swapped copy were installed";
        EXPECT_TRUE(Shell.Links.empty());
        ExpectNoCopiesLeft();
    }
}

// The version the vendor sealed is the entry's and the log's, whether the
// program checks loose disks or carries the set; the set's title ("Servidor")
// is never taken for one.
TEST_F(CheckedInstallTest, TheVersionSealedIntoTheProgramIsTheEntrysAndTheLogs) {
    const char* const kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";
    for (bool Carried : {false, true}) {
        SCOPED_TRACE(Carried ? "the program carries the set" : "loose disks");
        Fresh();
        TManifest Versioned = Manifest;
        Versioned.Version = "1.5.3-rc1";
        fs::create_directories(OnC("ONE"));
        SealProgram("C:\\setup-unsealed.exe", "C:\\ONE\\setup.exe", Versioned,
                    Carried ? Volumes : std::vector<std::string>());
        if (!Carried) {
            for (const auto& V : Volumes) fs::copy_file(OnC("MEDIA/" + V.substr(V.rfind('\\') + 1)),
                                                        OnC("ONE/" + V.substr(V.rfind('\\') + 1)));
            Answer({mrOk, mrOk});
        }
        UseProgram("C:\\ONE\\setup.exe");
        std::vector<std::string> Lines;
        Form->OnLog = [&](const std::string& Line) { Lines.push_back(Line); };
        TInstallOutcome Outcome = Install();
        ASSERT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
        std::string Version;
        EXPECT_TRUE(TRegistry(EntryRoot()).ReadString(kKey, "DisplayVersion", Version));
        EXPECT_EQ(Version, "1.5.3-rc1");
        EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Vers\xE3o: 1.5.3-rc1"), Lines.end());
    }
}

// Whatever sits in the temporary folder under the old, guessable names is
// neither used nor removed.
TEST_F(CheckedInstallTest, FoldersLeftInTheTemporaryFolderAreNotUsed) {
    WriteHostFile(OnC("TEMP/QXSETUP.1/SERVER15.CAB"), "someone else's");
    fs::create_directory_symlink(OnC("APP-ELSEWHERE"), OnC("TEMP/QXSETUP.2"));
    Answer({mrOk, mrOk});
    TInstallOutcome Outcome = Install();
    EXPECT_EQ(Outcome.Kind, ocInstalled) << Outcome.Message;
    EXPECT_EQ(ReadHostFile(OnC("TEMP/QXSETUP.1/SERVER15.CAB")), "someone else's");
    EXPECT_TRUE(fs::is_symlink(OnC("TEMP/QXSETUP.2")));
    EXPECT_EQ(std::distance(fs::directory_iterator(OnC("TEMP")), fs::directory_iterator()), 2);
}

}  // namespace
