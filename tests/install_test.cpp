// The install procedure end to end on the headless form: real files, scripted
// dialogs, the posix shell recording the shortcut and the launch.
#include <fcntl.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/archive_writer.h"
#include "installer/fmMain.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix/process_record.h"
#include "platform/posix/shell_record.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

const char* const kSeven[] = {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxserver.log",
                              "qxsindex.qxd", "qxsinfo.qxd",  "qxsuser.qxd"};

// From here on the disk is full for every file written under a TMP folder,
// or under the folder the set is restored into before its files go into place.
void FillDiskUnderTmp() {
    posix::Syscalls().Write = [](int Fd, const void* Buffer, size_t Count) -> ssize_t {
        char Link[64], Path[4096];
        std::snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
        ssize_t Len = readlink(Link, Path, sizeof Path - 1);
        if (Len > 0 && (std::string(Path, Len).find("/TMP/") != std::string::npos ||
                        std::string(Path, Len).find("/~QXNEW.") != std::string::npos)) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(Fd, Buffer, Count);
    };
}

class InstallTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        posix::SetShellRecord(&Shell);
        std::filesystem::create_directories(OnC("Startup"));
        Shell.StartupFolder = "C:\\Startup";
        TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\";
    }
    void TearDown() override {
        posix::SetShellRecord(nullptr);
        TScratch::TearDown();
    }
    // The media: the archive of the new version (each file's content is "new "
    // and its name), split in two volumes when Spanning.
    void MakeMedia(const std::string& Folder = "MEDIA", bool Spanning = false) {
        std::filesystem::create_directories(OnC(Folder));
        TArchiveWriter Writer("C:\\" + Folder + "\\SERVER15.CAB", "Servidor", Spanning ? 1024 : 0);
        for (const char* Name : kSeven)
            Writer.AddFile(std::string("C:\\VELDARIM\\SERVER152\\") + Name, qxtest::Stamp(2026, 11, 30, 10, 0, 0),
                           std::string("new ") + Name + (Spanning ? Noise(900) : std::string()));
        Writer.Finish();
    }
    // Bytes that do not compress, so that the media really span disks.
    static std::string Noise(std::size_t Size) { return qxtest::Noise(Size, 152); }
    // An earlier installation in C:\APP: every one of the seven files, or all but Missing.
    void MakeEarlier(const std::string& Missing = "") {
        for (const char* Name : kSeven)
            if (Name != Missing) WriteHostFile(OnC(std::string("APP/") + Name), std::string("old ") + Name);
    }
    void Install(const std::string& Folder) {
        Form.EdtCaminho.SetText(Folder);
        Form.btnStart.Click();
    }
    void ExpectMessages(const std::vector<std::string>& Texts) {
        std::vector<std::string> Shown;
        for (const auto& D : Dialogs.Shown)
            if (D.Kind == posix::TDialogShown::dkMessage) Shown.push_back(D.Text);
        EXPECT_EQ(Shown, Texts);
    }
    std::string App(const std::string& Name) { return ReadHostFile(OnC("APP/" + Name)); }

    posix::TDialogScript Dialogs;
    posix::TShellRecord Shell;
    TfrmMain Form;
};

TEST_F(InstallTest, FreshInstallRestoresShortcutsReportsStartsAndCloses) {
    // A person's run starts the server (an elevated one never does).
    qxtest::TAsPerson Person;
    for (const char* Folder : {"C:\\APP", "C:\\APP\\"}) {
        SCOPED_TRACE(Folder);
        std::filesystem::remove_all(OnC("APP"));
        Dialogs.Shown.clear();
        Shell.Links.clear();
        Shell.Launches.clear();
        TfrmMain Fresh;
        TfrmMainProbe::SourceDir(Fresh) = "C:\\MEDIA";  // without its "\": one is added
        MakeMedia();
        Dialogs.Answers.push_back({mrOk, {}});
        Fresh.EdtCaminho.SetText(Folder);
        Fresh.btnStart.Click();

        for (const char* Name : kSeven) EXPECT_EQ(App(Name), std::string("new ") + Name);
        EXPECT_EQ(TfrmMainProbe::DestDir(Fresh), "C:\\APP\\");
        ASSERT_EQ(Shell.Links.size(), 1u);
        EXPECT_EQ(Shell.Links[0].Target, "C:\\APP\\qxserv32.exe");
        EXPECT_EQ(Shell.Links[0].WorkingDirectory, "C:\\APP\\");
        EXPECT_EQ(Shell.Links[0].FileName, "C:\\Startup\\QX Server.lnk");
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        EXPECT_EQ(Dialogs.Shown[0].Text, "Instala\xE7\xE3o Concluida com SUCESSO !");
        EXPECT_EQ(Dialogs.Shown[0].Buttons, mbOK);
        // The server just installed is the one started, in its own folder.
        ASSERT_EQ(Shell.Launches.size(), 1u);
        EXPECT_EQ(Shell.Launches[0].FileName, "C:\\APP\\qxserv32.exe");
        EXPECT_EQ(Shell.Launches[0].DefaultDir, "C:\\APP\\");
        EXPECT_EQ(Shell.Launches[0].ShowCmd, 5);
        EXPECT_TRUE(Fresh.Closed());
    }
}

TEST_F(InstallTest, UpgradeSavesSevenFilesAndReplacesOnlyThePrograms) {
    MakeMedia();
    MakeEarlier();
    WriteHostFile(OnC("APP/BACKUP/qxsuser.qxd"), "an older backup");
    Dialogs.Answers.push_back({mrOk, {}});
    Install("C:\\APP");

    for (const char* Name : kSeven) EXPECT_EQ(ReadHostFile(OnC(std::string("APP/BACKUP/") + Name)), std::string("old ") + Name);
    for (const char* Name : kSeven) EXPECT_EQ(ReadHostFile(OnC(std::string("APP/TMP/") + Name)), std::string("new ") + Name);
    EXPECT_EQ(App("qxserv32.exe"), "new qxserv32.exe");
    EXPECT_EQ(App("Confgnet.exe"), "new Confgnet.exe");
    for (const char* Name : {"Qxsalias.qxd", "qxserver.log", "qxsindex.qxd", "qxsinfo.qxd", "qxsuser.qxd"})
        EXPECT_EQ(App(Name), std::string("old ") + Name);
    ExpectMessages({T::Success});
    EXPECT_TRUE(Form.Closed());
}

TEST_F(InstallTest, FailuresShowTheirMessageAndLeaveTheWindowOpen) {
    struct Case {
        const char* Name;
        std::string Folder;
        std::string Locked;  // one of the seven that another program holds open
        bool InUse = false;
        std::string Message;
        std::vector<std::string> Backups;  // what BACKUP holds afterwards
        const char* Held = nullptr;        // a file another program holds open, unshared
    };
    const Case Cases[] = {
        {"empty folder", "", "", false, "Imposs\xEDvel criar diret\xF3rio", {}},
        // Half of BACKUP was written: the take-back puts BACKUP back as it was (here: none).
        {"earlier installation's information file in use", "C:\\APP", "qxsinfo.qxd", false,
         "Imposs\xEDvel abrir arquivo C:\\APP\\qxsinfo.qxd\rO arquivo est\xE1 em uso por outro programa: "
         "feche-o e tente novamente.\r\rA vers\xE3o anterior continua instalada.", {}},
        // Said why, and made nowhere (not beside wherever the installer runs).
        {"a folder without its drive", "SERVIDOR", "", false,
         "Imposs\xEDvel criar diret\xF3rio SERVIDOR\rInforme o caminho completo, com a letra da unidade (por "
         "exemplo C:\\VELDARIM\\SERVER152).",
         {}},
        {"a data file held by another program", "C:\\APP", "", false,
         "Imposs\xEDvel abrir arquivo C:\\APP\\qxsuser.qxd\rO arquivo est\xE1 em uso por outro programa: "
         "feche-o e tente novamente.\r\rA vers\xE3o anterior continua instalada.",
         {},
         "C:\\APP\\qxsuser.qxd"},
        {"server running", "C:\\APP", "", true, T::ServerRunning, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("APP"));
        Dialogs.Shown.clear();
        Shell.Links.clear();
        MakeMedia();
        if (!C.Folder.empty()) MakeEarlier();
        {
            std::unique_ptr<TFileStream> Running, Held;
            // The server runs: a process of its program that holds its file.
            posix::TProcessRecord Processes;
            Processes.Running.push_back({});
            Processes.Running.back().Program = "C:\\APP\\qxserv32.exe";
            Processes.Running.back().Id = 7;
            struct TStandIn {
                posix::TProcessRecord* Record;
                ~TStandIn() { posix::SetProcessRecord(nullptr); }
            } StandIn{C.InUse ? &Processes : nullptr};
            if (C.InUse) posix::SetProcessRecord(&Processes);
            if (C.InUse) Running = std::make_unique<TFileStream>("C:\\APP\\qxserv32.exe", fmOpenReadShared);
            if (!C.Locked.empty()) Held = std::make_unique<TFileStream>("C:\\APP\\" + C.Locked, fmOpenReadShared);
            std::unique_ptr<TFileStream> Holder;
            if (C.Held) Holder = std::make_unique<TFileStream>(C.Held, fmOpenReadExclusive);
            Dialogs.Answers.push_back({mrOk, {}});
            Install(C.Folder);
        }
        ExpectMessages({C.Message});
        EXPECT_FALSE(std::filesystem::exists("SERVIDOR"));
        EXPECT_FALSE(Form.Closed());
        EXPECT_TRUE(Shell.Links.empty());
        EXPECT_TRUE(Shell.Launches.empty());
        std::vector<std::string> Backups;
        if (std::filesystem::exists(OnC("APP/BACKUP")))
            for (const char* Name : kSeven)
                if (std::filesystem::exists(OnC(std::string("APP/BACKUP/") + Name))) Backups.push_back(Name);
        EXPECT_EQ(Backups, C.Backups);
        if (!C.Folder.empty()) {
            EXPECT_FALSE(std::filesystem::exists(OnC("APP/TMP")));
            EXPECT_FALSE(std::filesystem::exists(OnC("APP/BACKUP")));
        }
        if (!C.Folder.empty()) {
            EXPECT_EQ(App("qxserv32.exe"), "old qxserv32.exe");
        }
    }
    // The five lines of the refusal, joined by carriage returns alone.
    EXPECT_EQ(std::string(T::ServerRunning).find('\n'), std::string::npos);
    EXPECT_EQ(std::count(T::ServerRunning, T::ServerRunning + std::strlen(T::ServerRunning), '\r'), 4);
}

TEST_F(InstallTest, MissingArchiveAsksForTheDisk) {
    MakeMedia("DISCO1");
    std::filesystem::create_directories(OnC("MEDIA"));
    // Answered with a folder without its final "\": it is still that folder.
    Dialogs.Answers.push_back({mrOk, "C:\\DISCO1"});
    Dialogs.Answers.push_back({mrOk, {}});
    Install("C:\\APP");
    ASSERT_GE(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Kind, posix::TDialogShown::dkInput);
    EXPECT_EQ(Dialogs.Shown[0].Caption, "Discos");
    EXPECT_EQ(Dialogs.Shown[0].Text, "Insira o Disco n\xBA [ 1 ] ou coloque o \"Caminho\".");
    EXPECT_EQ(Dialogs.Shown[0].Value, "C:\\MEDIA\\");
    EXPECT_EQ(App("qxserv32.exe"), "new qxserv32.exe");
    EXPECT_EQ(TfrmMainProbe::SourceDir(Form), "C:\\DISCO1\\");
    EXPECT_TRUE(Form.Closed());
}

TEST_F(InstallTest, MissingArchiveNeverReportsSuccess) {
    // Cancelled, or answered with a folder that lacks it: an upgrade must not
    // copy back what an earlier upgrade left in TMP.
    for (TModalResult Answer : {mrCancel, mrOk}) {
        SCOPED_TRACE(Answer);
        std::filesystem::remove_all(OnC("APP"));
        Dialogs.Shown.clear();
        MakeEarlier();
        WriteHostFile(OnC("APP/TMP/qxserv32.exe"), "stale");
        std::filesystem::create_directories(OnC("EMPTY"));
        TfrmMainProbe::SourceDir(Form) = "C:\\EMPTY\\";
        Dialogs.Answers.push_back({Answer, "C:\\ELSEWHERE\\"});
        Install("C:\\APP");
        std::string Expected = Answer == mrOk ? "C:\\ELSEWHERE\\SERVER15.CAB" : "C:\\EMPTY\\SERVER15.CAB";
        ExpectMessages({"Imposs\xEDvel abrir arquivo " + Expected});
        EXPECT_EQ(App("qxserv32.exe"), "old qxserv32.exe");
        EXPECT_FALSE(std::filesystem::exists(OnC("APP/BACKUP")));
        EXPECT_TRUE(Shell.Links.empty());
        EXPECT_FALSE(Form.Closed());
    }
}

TEST_F(InstallTest, SpanningMediaAskForTheNextDisk) {
    MakeMedia("MEDIA", true);
    ASSERT_TRUE(std::filesystem::exists(OnC("MEDIA/SERVER15.002")));
    // Cancelled at the second disk, the installation is not a success.
    Dialogs.Answers.push_back({mrCancel, {}});
    Install("C:\\APP");
    ASSERT_GE(Dialogs.Shown.size(), 2u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "Por favor insira o Disco n\xBA [ 2 ] e pressione \"OK\" para continuar.");
    EXPECT_EQ(Dialogs.Shown[1].Text, T::Interrupted);
    EXPECT_TRUE(Shell.Links.empty());
    EXPECT_FALSE(Form.Closed());

    // Answered, every disk leads to a whole installation: the first try left
    // nothing that would pass for an earlier installation.
    EXPECT_FALSE(std::filesystem::exists(OnC("APP")));
    Dialogs.Shown.clear();
    for (int I = 0; I < 20; ++I) Dialogs.Answers.push_back({mrOk, {}});
    Install("C:\\APP");
    EXPECT_EQ(App("qxsuser.qxd"), "new qxsuser.qxd" + Noise(900));
    EXPECT_EQ(Dialogs.Shown.back().Text, T::Success);
    EXPECT_TRUE(Form.Closed());
}

TEST_F(InstallTest, StatusBarShowsProgressAndClicksDuringTheRestoreAreSafe) {
    MakeMedia("MEDIA", true);
    std::vector<std::string> Status;
    int Clicks = 0;
    posix::SetMessageHook([&] {
        Status.push_back(Form.StatusBar1.Text());
        if (Clicks++ == 2) Form.btnStart.Click();  // a second click while the restore runs
    });
    for (int I = 0; I < 20; ++I) Dialogs.Answers.push_back({mrOk, {}});
    Install("C:\\APP");
    EXPECT_TRUE(Form.Closed());
    ASSERT_GT(Status.size(), 2u);
    EXPECT_NE(Status[2].find("C:\\APP\\"), std::string::npos);
    EXPECT_NE(Status[2].find('%'), std::string::npos);
    EXPECT_EQ(Shell.Links.size(), 1u);  // one installation, not two
}

TEST_F(InstallTest, ClosingTheWindowStopsTheRestoreAndClosesAfterIt) {
    MakeMedia("MEDIA", true);
    posix::SetMessageHook([&] { Form.BitBtn2.Click(); });
    for (int I = 0; I < 20; ++I) Dialogs.Answers.push_back({mrOk, {}});
    Install("C:\\APP");
    EXPECT_TRUE(Form.Closed());
    EXPECT_TRUE(Shell.Links.empty());
    EXPECT_TRUE(Shell.Launches.empty());
    ExpectMessages({});
}

TEST_F(InstallTest, UpgradeWhoseRestoreFailsKeepsDataAndBackups) {
    MakeMedia();
    MakeEarlier();
    // BACKUP holds the copies an earlier upgrade made: they are put back.
    for (const char* Name : kSeven) WriteHostFile(OnC(std::string("APP/BACKUP/") + Name), std::string("older ") + Name);
    // The disk fills while TMP's files are written.
    FillDiskUnderTmp();
    Install("C:\\APP");
    posix::Syscalls() = posix::RealSyscalls();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    // The full disk is named, with the first file it stopped.
    EXPECT_EQ(Dialogs.Shown[0].Text.rfind(FormatMessage1(T::DiskFull, "C:\\APP\\TMP\\qxserv32.exe"), 0), 0u)
        << Dialogs.Shown[0].Text;
    EXPECT_NE(Dialogs.Shown[0].Text.find(T::EarlierStillInstalled), std::string::npos);
    for (const char* Name : kSeven) {
        EXPECT_EQ(App(Name), std::string("old ") + Name);
        EXPECT_EQ(ReadHostFile(OnC(std::string("APP/BACKUP/") + Name)), std::string("older ") + Name);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("APP/BACKUP")), {}), 7);
    EXPECT_FALSE(Form.Closed());
}

TEST_F(InstallTest, UpgradeWhoseRestoreFailsLeavesTmpsEarlierFilesWhole) {
    MakeMedia();
    MakeEarlier();
    // TMP still holds the files of an earlier run; the disk fills while the
    // new ones are written over them.
    for (const char* Name : kSeven) WriteHostFile(OnC(std::string("APP/TMP/") + Name), std::string("earlier ") + Name);
    FillDiskUnderTmp();
    Install("C:\\APP");
    posix::Syscalls() = posix::RealSyscalls();
    EXPECT_FALSE(Form.Closed());
    for (const char* Name : kSeven) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(ReadHostFile(OnC(std::string("APP/TMP/") + Name)), std::string("earlier ") + Name);
    }
    // Nothing but those seven: no short file, no temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("APP/TMP")), {}), 7);
}

class CopyFileStreamTest : public qxtest::TScratch {};

TEST_F(CopyFileStreamTest, ReplacesWholeOrNotAtAll) {
    WriteHostFile(OnC("from.bin"), std::string(200000, 'n'));
    WriteHostFile(OnC("to.bin"), "previous");
    posix::Syscalls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_THROW(CopyFileStream("C:\\from.bin", "C:\\to.bin"), Exception);
    posix::Syscalls() = posix::RealSyscalls();
    EXPECT_EQ(ReadHostFile(OnC("to.bin")), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("")), {}), 2);  // no leftover

    CopyFileStream("C:\\from.bin", "C:\\to.bin");
    EXPECT_EQ(ReadHostFile(OnC("to.bin")), std::string(200000, 'n'));
    try {
        CopyFileStream("C:\\none.bin", "C:\\to.bin");
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Imposs\xEDvel abrir arquivo C:\\none.bin");
    }
    try {
        CopyFileStream("C:\\from.bin", "C:\\no\\such\\to.bin");
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Imposs\xEDvel criar arquivo C:\\no\\such\\to.bin");
    }
}

// Every file and folder of drive C: but the media, with its content, to
// compare a drive before and after a run that must leave it as it was.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& Root) {
    std::map<std::string, std::string> Tree;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root)) {
        std::string Name = std::filesystem::relative(Entry.path(), Root).string();
        if (Name.rfind("MEDIA", 0) == 0) continue;
        Tree[Name] = Entry.is_directory() ? std::string("<folder>") : ReadHostFile(Entry.path());
        // A program's bytes stand for it by their size and a sum: printed whole, a
        // difference would be unreadable, and its bytes could read as a test runner's words.
        if (Tree[Name].size() > 256)
            Tree[Name] = "<" + std::to_string(Tree[Name].size()) + " bytes, " +
                         std::to_string(std::hash<std::string>()(Tree[Name])) + ">";
    }
    return Tree;
}

// Media whose second file is damaged: the first is written whole before the
// damage is met.
void MakeDamagedMedia(const std::filesystem::path& Cab) {
    WriteHostFile(Cab, qxtest::TBytes()
                           .Header("Servidor")
                           .Entry("C:\\S\\qxserv32.exe", qxtest::Stamp(2026, 11, 30, 10, 0, 0), {"new qxserv32.exe"})
                           .Name("C:\\S\\Confgnet.exe")
                           .Int(qxtest::Stamp(2026, 11, 30, 10, 0, 0))
                           .Text("ECSX")
                           .Int(0)
                           .Int(0)
                           .Data);
}

// A drive that takes no writes: its folders and files cannot be made.
bool OnReadOnlyDrive(const char* Path) { return std::strstr(Path, "/RO/") != nullptr; }

TEST_F(InstallTest, NothingWrittenIsNeverASuccess) {
    struct Case {
        const char* Name;
        std::string Folder;
        std::function<void()> Prepare;
        std::string Message;
    };
    const std::string CannotCreateDir = "Imposs\xEDvel criar diret\xF3rio";
    const Case Cases[] = {
        {"read-only drive", "C:\\RO\\SERVIDOR",
         [this] {
             std::filesystem::create_directories(OnC("RO"));
             posix::Syscalls().Mkdir = [](const char* Path, mode_t Mode) {
                 if (OnReadOnlyDrive(Path)) return errno = EROFS, -1;
                 return ::mkdir(Path, Mode);
             };
             posix::Syscalls().Open = [](const char* Path, int Flags, mode_t Mode) {
                 if ((Flags & O_CREAT) && OnReadOnlyDrive(Path)) return errno = EROFS, -1;
                 return ::open(Path, Flags | O_CLOEXEC, Mode);
             };
             posix::Syscalls().MkdirAt = [](int Dir, const char* Name, mode_t Mode) {
                 if (OnReadOnlyDrive(posix::FdPath(Dir, Name).c_str())) return errno = EROFS, -1;
                 return ::mkdirat(Dir, Name, Mode);
             };
             posix::Syscalls().OpenAt = [](int Dir, const char* Name, int Flags, mode_t Mode) {
                 if ((Flags & O_CREAT) && OnReadOnlyDrive(posix::FdPath(Dir, Name).c_str())) return errno = EROFS, -1;
                 return ::openat(Dir, Name, Flags | O_CLOEXEC, Mode);
             };
         },
         CannotCreateDir},
        {"folder through a file", "C:\\QXFILE\\afile",
         [this] { WriteHostFile(OnC("QXFILE"), "a file, not a folder"); }, CannotCreateDir},
        // Refused before anything is made, saying why.
        {"longer than a folder name may be", "C:\\NOVA\\" + std::string(300, 'L'), nullptr,
         FormatMessage1(T::FolderTooLong, "C:\\NOVA\\" + std::string(300, 'L'))},
        {"too long for the installer's own names", "C:\\NOVA\\" + std::string(205, 'L'), nullptr,
         FormatMessage1(T::FolderTooLong, "C:\\NOVA\\" + std::string(205, 'L'))},
        {"one file refused by its attributes", "C:\\APP",
         [this] {
             WriteHostFile(OnC("APP/qxsinfo.qxd"), "read-only and kept");
             std::string Word = "0x1";
             ASSERT_EQ(setxattr(OnC("APP/qxsinfo.qxd").c_str(), "user.DOSATTRIB", Word.data(), Word.size(), 0),
                       0);
         },
         "Arquivo n\xE3o instalado: C:\\APP\\qxsinfo.qxd"},
        {"one file that cannot be made", "C:\\APP",
         [this] { std::filesystem::create_directories(OnC("APP/qxsinfo.qxd")); },
         "Imposs\xEDvel criar arquivo C:\\APP\\qxsinfo.qxd"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC(""));
        std::filesystem::create_directories(OnC("Startup"));
        Dialogs.Shown.clear();
        MakeMedia();
        if (C.Prepare) C.Prepare();
        const auto Before = Snapshot(OnC(""));
        TfrmMain Fresh;
        TfrmMainProbe::SourceDir(Fresh) = "C:\\MEDIA\\";
        Dialogs.Answers.push_back({mrOk, {}});
        Fresh.EdtCaminho.SetText(C.Folder);
        TInstallOutcome Outcome = Fresh.Install();
        posix::Syscalls() = posix::RealSyscalls();

        EXPECT_EQ(Outcome.Kind, ocFailed);
        EXPECT_EQ(Outcome.Text(), C.Message);
        EXPECT_TRUE(Outcome.LeftBehind.empty());
        EXPECT_EQ(Snapshot(OnC("")), Before);
        EXPECT_TRUE(Shell.Links.empty());
        EXPECT_TRUE(Shell.Launches.empty());
        EXPECT_FALSE(Fresh.Closed());
    }
}

TEST_F(InstallTest, AFolderTypedWithSlashesIsTheSameFolder) {
    qxtest::TAsPerson Person;
    MakeMedia();
    Dialogs.Answers.push_back({mrOk, {}});
    Install("C:/QXSL/sub");
    ExpectMessages({T::Success});
    for (const char* Name : kSeven)
        EXPECT_EQ(ReadHostFile(OnC(std::string("QXSL/sub/") + Name)), std::string("new ") + Name);
    ASSERT_EQ(Shell.Links.size(), 1u);
    EXPECT_EQ(Shell.Links[0].Target, "C:\\QXSL\\sub\\qxserv32.exe");
    EXPECT_EQ(Shell.Launches.size(), 1u);
}

TEST_F(InstallTest, AnInterruptedFreshInstallLeavesTheFolderAsItWasAndTheNextTrySucceeds) {
    struct Case {
        const char* Name;
        bool FolderExisted;  // with a bystander file in it
        std::function<void()> Interrupt;
        TOutcomeKind Kind;
        std::string Message;
    };
    TfrmMain* Running = nullptr;  // the window whose install is interrupted
    const Case Cases[] = {
        {"disk 2 cancelled", true, [this] { Dialogs.Answers.push_back({mrCancel, {}}); },
         ocCancelled, T::Interrupted},
        {"disk 2 cancelled, folder made by the run", false,
         [this] { Dialogs.Answers.push_back({mrCancel, {}}); }, ocCancelled, T::Interrupted},
        {"window closed during the restore", true,
         [this, &Running] {
             for (int I = 0; I < 20; ++I) Dialogs.Answers.push_back({mrOk, {}});
             int Blocks = 0;
             posix::SetMessageHook([&Running, Blocks]() mutable {
                 if (++Blocks == 3) Running->BitBtn2.Click();
             });
         },
         ocCancelled, ""},
        {"damaged block", true, [this] { MakeDamagedMedia(OnC("MEDIA/SERVER15.CAB")); },
         ocMediaMissing,
         "N\xE3o foi poss\xEDvel ler o arquivo !\r\rTipo de compacta\xE7\xE3o inv\xE1lida !"},
        {"damaged block, deep folder made by the run", false,
         [this] { MakeDamagedMedia(OnC("MEDIA/SERVER15.CAB")); }, ocMediaMissing,
         "N\xE3o foi poss\xEDvel ler o arquivo !\r\rTipo de compacta\xE7\xE3o inv\xE1lida !"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC(""));
        std::filesystem::create_directories(OnC("Startup"));
        Dialogs.Shown.clear();
        MakeMedia("MEDIA", true);
        if (C.FolderExisted) WriteHostFile(OnC("APP/bystander.txt"), "not the installer's");
        const std::string Folder = C.FolderExisted ? "C:\\APP" : "C:\\APP\\NOVA\\SERVIDOR";
        const auto Before = Snapshot(OnC(""));
        C.Interrupt();
        TfrmMain First;
        TfrmMainProbe::SourceDir(First) = "C:\\MEDIA\\";
        First.EdtCaminho.SetText(Folder);
        // Run as the button runs it, so that a close waits for the procedure.
        TInstallOutcome Outcome;
        First.btnStart.OnClick = [&] { Outcome = First.Install(); };
        Running = &First;
        First.btnStart.Click();
        posix::SetMessageHook(nullptr);

        EXPECT_EQ(Outcome.Kind, C.Kind);
        EXPECT_EQ(Outcome.Text(), C.Message);
        // A run that made the folder made something to take back; in a folder
        // that was there, a cut file is never left under its name at all.
        if (!C.FolderExisted) {
            EXPECT_FALSE(Outcome.Created.empty());
        }
        EXPECT_TRUE(Outcome.LeftBehind.empty());
        EXPECT_EQ(Snapshot(OnC("")), Before);
        EXPECT_TRUE(Shell.Links.empty());

        // Whole media: the next try is a fresh install again, and succeeds.
        MakeMedia("MEDIA", true);
        Dialogs.Answers.clear();
        for (int I = 0; I < 20; ++I) Dialogs.Answers.push_back({mrOk, {}});
        Dialogs.Shown.clear();
        TfrmMain Again;
        TfrmMainProbe::SourceDir(Again) = "C:\\MEDIA\\";
        Again.EdtCaminho.SetText(Folder);
        Again.btnStart.Click();
        ASSERT_FALSE(Dialogs.Shown.empty());
        EXPECT_EQ(Dialogs.Shown.back().Text, T::Success);
        EXPECT_EQ(ReadHostFile(OnC("APP") / (C.FolderExisted ? "" : "NOVA/SERVIDOR") / "qxsuser.qxd"),
                  "new qxsuser.qxd" + Noise(900));
        EXPECT_FALSE(std::filesystem::exists(OnC("APP") / (C.FolderExisted ? "" : "NOVA/SERVIDOR") / "BACKUP"));
        Dialogs.Answers.clear();
        Shell.Links.clear();
        Shell.Launches.clear();
    }
}

// Which replacement of an installed program fails, counted over the run.
int RenamesOfServer = 0;
bool FailServerRename = false;
bool FailServerPutBack = false;

TEST_F(InstallTest, AnUpgradeReplacesBothProgramsOrNeither) {
    struct Case {
        const char* Name;
        bool FailServer;   // the new server cannot take its place
        bool FailPutBack;  // nor can the old one return
        std::string ServerAfter;
        std::string Message;
    };
    const std::string EarlierStays = "\r\rA vers\xE3o anterior continua instalada.";
    const Case Cases[] = {
        {"configuration program fails, server put back", false, false, "old qxserv32.exe",
         "Imposs\xEDvel criar arquivo C:\\APP\\Confgnet.exe" + EarlierStays},
        {"server program fails first", true, false, "old qxserv32.exe",
         "Imposs\xEDvel criar arquivo C:\\APP\\qxserv32.exe" + EarlierStays},
        {"server cannot be put back either", false, true, "new qxserv32.exe",
         "Imposs\xEDvel criar arquivo C:\\APP\\Confgnet.exe\r\rN\xE3o foi poss\xEDvel recolocar a vers\xE3o anterior de "
         "C:\\APP\\qxserv32.exe: ela est\xE1 em BACKUP.\r\r"
         // and all that is left, for the next run to put back
         "N\xE3o foi poss\xEDvel remover o que a instala\xE7\xE3o criou:\rC:\\APP\\qxserv32.exe\rC:\\APP\\qxserv32.exe.*.~qx"
         "\rC:\\APP\\TMP\\qxsuser.qxd\rC:\\APP\\TMP\\qxsinfo.qxd\rC:\\APP\\TMP\\qxsindex.qxd\rC:\\APP\\TMP\\qxserver.log"
         "\rC:\\APP\\TMP\\Qxsalias.qxd\rC:\\APP\\TMP\\Confgnet.exe\rC:\\APP\\TMP\\qxserv32.exe"
         "\rC:\\APP\\BACKUP\\qxsuser.qxd\rC:\\APP\\BACKUP\\qxsinfo.qxd\rC:\\APP\\BACKUP\\qxsindex.qxd"
         "\rC:\\APP\\BACKUP\\qxserver.log\rC:\\APP\\BACKUP\\Qxsalias.qxd\rC:\\APP\\BACKUP\\Confgnet.exe"
         "\rC:\\APP\\BACKUP\\qxserv32.exe\rC:\\APP\\BACKUP\rC:\\APP\\TMP"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("APP"));
        Dialogs.Shown.clear();
        MakeMedia();
        MakeEarlier();
        RenamesOfServer = 0;
        FailServerRename = C.FailServer;
        FailServerPutBack = C.FailPutBack;
        posix::Syscalls().RenameAt = [](int FromDir, const char* From, int ToDir, const char* To, bool Replace) {
            std::string Target = posix::FdPath(ToDir, To);
            auto EndsWith = [&](const std::string& Tail) {
                return Target.size() >= Tail.size() && Target.compare(Target.size() - Tail.size(), Tail.size(), Tail) == 0;
            };
            if (EndsWith("/APP/Confgnet.exe")) return errno = ENOSPC, -1;
            if (EndsWith("/APP/qxserv32.exe")) {
                ++RenamesOfServer;
                if ((RenamesOfServer == 1 && FailServerRename) || (RenamesOfServer == 2 && FailServerPutBack))
                    return errno = ENOSPC, -1;
            }
            return posix::RealSyscalls().RenameAt(FromDir, From, ToDir, To, Replace);
        };
        Install("C:\\APP");
        posix::Syscalls() = posix::RealSyscalls();

        // The earlier program is kept under a name of the run's own: any sixteen hex digits.
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        std::string Shown = Dialogs.Shown[0].Text;
        const std::string::size_type Star = C.Message.find('*');
        if (Star != std::string::npos && Shown.size() == C.Message.size() + 15 && Shown.compare(Star + 16, std::string::npos, C.Message, Star + 1) == 0)
            Shown.replace(Star, 16, "*");
        EXPECT_EQ(Shown, C.Message);
        EXPECT_EQ(App("qxserv32.exe"), C.ServerAfter);
        EXPECT_EQ(App("Confgnet.exe"), "old Confgnet.exe");
        for (const char* Name : kSeven) {
            // BACKUP is put back as it was (here: none), unless a program
            // could not be put back: then its copy stays there, as the message says.
            if (C.FailPutBack)
                EXPECT_EQ(ReadHostFile(OnC(std::string("APP/BACKUP/") + Name)), std::string("old ") + Name);
            else
                EXPECT_FALSE(std::filesystem::exists(OnC("APP/BACKUP")));
            if (std::string(Name).find(".exe") == std::string::npos) {
                EXPECT_EQ(App(Name), std::string("old ") + Name);
            }
        }
        EXPECT_TRUE(Shell.Links.empty());
        EXPECT_TRUE(Shell.Launches.empty());
        EXPECT_FALSE(Form.Closed());
    }
}

}  // namespace
