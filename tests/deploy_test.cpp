// Unattended runs of setup from its command line: exit codes, the log, the
// entry among installed programs, the start-up folder, and the uninstaller.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive/archive_writer.h"
#include "installer/fmMain.h"
#include "installer/setup_run.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/files.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/process_record.h"
#include "platform/posix/shell_record.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

// The order matters: MakeMedia packs the files in this order, and the log tests walk the same list
// to build the expected lines. The first two are the programs, which an upgrade replaces and the
// uninstaller removes; the other five are data that both leave in place.
const char* const kSeven[] = {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxserver.log",
                              "qxsindex.qxd", "qxsinfo.qxd",  "qxsuser.qxd"};
// The path is the same under either registry root. Which root holds it depends on the account, so
// a test has to pick the root as well as the key.
const char* const kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";

// The installed server, running (a process of its program), for as long as it lives.
struct TServerStandIn {
    // The platform is given this member's address, so the object has to outlive the runs that
    // should see the server.
    posix::TProcessRecord Processes;
    TServerStandIn() {
        posix::TProcessRecord::TProcess Server;
        Server.Program = "C:\\APP\\qxserv32.exe";
        Server.Id = 7;
        Processes.Running.push_back(Server);
        posix::SetProcessRecord(&Processes);
    }
    // Withdraws the pointer before Processes is destroyed. Later runs in the same test then find
    // no server process, which the uninstall test relies on once its inner block ends.
    ~TServerStandIn() { posix::SetProcessRecord(nullptr); }
};

class DeployTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        posix::SetShellRecord(&Shell);
        posix::SetAccountRecord(&Account);
        std::filesystem::create_directories(OnC("Startup"));
        // The same folder as the one just created through OnC, now spelled the way the installer
        // sees it.
        Shell.StartupFolder = "C:\\Startup";
        std::filesystem::create_directories(Root / "xdg" / "autostart");
        // Takes the place of all users' start-up folder: the /ALLUSERS and local system cases
        // expect their shortcut in its autostart subfolder. The variable belongs to the whole
        // process, so TearDown has to unset it.
        setenv("XDG_CONFIG_DIRS", (Root / "xdg").c_str(), 1);
    }
    // Account and Shell are members that die with the fixture, so their pointers are withdrawn
    // here, before the base cleans up.
    void TearDown() override {
        unsetenv("XDG_CONFIG_DIRS");
        posix::SetAccountRecord(nullptr);
        posix::SetShellRecord(nullptr);
        TScratch::TearDown();
    }
    // The media in C:\MEDIA; Spanning puts the set on two volumes.
    void MakeMedia(bool Spanning = false) {
        // Needed even when the media is about to be written, since a case may have removed the
        // folder just before. With Spanning, seven files carry 900 characters of noise each, about
        // 6300 against the volume size of 1024, so the set reaches at least SERVER15.003, which
        // one case cuts.
        std::filesystem::create_directories(OnC("MEDIA"));
        TArchiveWriter Writer("C:\\MEDIA\\SERVER15.CAB", "Servidor Quorvex 1.5.2", Spanning ? 1024 : 0);
        // Packed contents start with "new " and MakeEarlier's with "old ", so the start of a file
        // tells which installation it came from. Noise follows the name in a spanning set, so a
        // check that covers both kinds of media has to compare the beginning only.
        for (const char* Name : kSeven)
            Writer.AddFile(std::string("C:\\VELDARIM\\SERVER152\\") + Name, qxtest::Stamp(2026, 11, 30, 10, 0, 0),
                           std::string("new ") + Name + (Spanning ? qxtest::Noise(900, 7) : std::string()));
        Writer.Finish();
    }
    // Cuts the volume Name of the media short at the point Where of its own layout.
    void CutVolume(const std::string& Name, std::size_t qxtest::TCutPoints::*Where) {
        // Needs MakeMedia first, because it shortens a finished volume in place. Where picks one
        // of the offsets that CutPoints works out from the bytes, and the second argument is true
        // just for SERVER15.CAB, the first volume, whose layout differs from that of the others.
        const std::string Whole = ReadHostFile(OnC("MEDIA/" + Name));
        WriteHostFile(OnC("MEDIA/" + Name), Whole.substr(0, qxtest::CutPoints(Whole, Name == "SERVER15.CAB").*Where));
    }
    // Made through the platform, as the installer will look for it: the
    // backend's knowledge of the folders stays current however fast the
    // cases follow one another.
    void MakeEarlier(const std::string& Missing = "") {
        // Folder is read at the time of the call, so it has to be set beforehand. A name passed as
        // Missing is left out; the empty default matches none of the seven, and all are written.
        ForceDirectories("C:\\" + Folder);
        for (const char* Name : kSeven)
            if (Name != Missing) {
                // The stream closes at the end of each pass, so the earlier files are not held
                // open when setup runs. A test that wants one in use opens it again itself.
                TFileStream File("C:\\" + Folder + "\\" + Name, fmCreate);
                const std::string Content = std::string("old ") + Name;
                File.WriteBuffer(Content.data(), Content.size());
            }
    }
    // Returns the exit code of a complete run in this process. The callback points the form at the
    // test media before the installation starts; the path appears in the log as "Origem:
    // C:\MEDIA\", closing backslash included.
    int Run(const std::string& Arguments) {
        return RunSetup(Arguments, [](TfrmMain& Form) { TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\"; });
    }
    // Reads the file afresh on each call. A run starts its log anew, so this shows the latest run
    // that logged to C:\setup.log, and a test has to keep the lines of an earlier one itself.
    std::string Log() { return ReadHostFile(OnC("setup.log")); }
    // The log's lines without their times.
    std::vector<std::string> LogLines() {
        std::vector<std::string> Lines;
        std::string Text = Log();
        for (std::size_t At = 0; At < Text.size();) {
            std::size_t End = Text.find("\r\n", At);
            // A last line without a line break runs to the end of the text; the step past End then
            // ends the loop.
            if (End == std::string::npos) End = Text.size();
            // The prefix is 10 characters of date, a space, 8 of time and two spaces, 21 in all.
            // Each line must have it in full, or the positions computed here no longer fit the
            // line.
            Lines.push_back(Text.substr(At + 21, End - At - 21));  // "YYYY-MM-DD HH:MM:SS  "
            At = End + 2;
        }
        return Lines;
    }
    // Compares whole lines, without their times. A part of a message does not match; tests that
    // want a part search Log's text or the file itself.
    bool Logged(const std::string& Line) {
        for (const std::string& L : LogLines())
            if (L == Line) return true;
        return false;
    }

    posix::TDialogScript Dialogs;  // no answers: a dialog that appears is answered Cancel, and recorded
    posix::TShellRecord Shell;
    posix::TAccountRecord Account;
    std::string Folder = "APP";  // where MakeEarlier puts an earlier installation
    // Kept in the fixture so that a Prepare function can open the file and leave it open during
    // the run that follows.
    std::unique_ptr<TFileStream> Held;  // a file another program holds open
};

// Runs setup once per table row and checks the exit code, the frame of the log, the installed
// program and the launches. Code 0 is an installation or the help, 1 a command line not
// understood, 2 a window closed without installing, 4 unreadable or missing media, and 5 files or
// a shortcut that could not be written.
TEST_F(DeployTest, EveryEndingHasItsExitCodeAndNoDialogAppears) {
    struct Case {
        const char* Name;
        std::string Arguments;
        // Null for the rows that end at the command line. The checks in the loop use that to tell
        // the help, which also exits with 0, from a real installation.
        std::function<void()> Prepare;
        int Code;
        // Empty means that the message is not checked. The texts are bytes of a single-byte
        // character set, and a message of several lines is logged as one, joined by " | "; an
        // empty line between two others therefore shows as " |  | ".
        std::string Last;  // the message logged last before the exit code
    };
    const Case Cases[] = {
        {"fresh install", "/VERYSILENT /DIR=C:\\{D} /NOLAUNCH /LOG=C:\\setup.log", [this] { MakeMedia(); },
         0, "Servidor n\xE3o iniciado (/NOLAUNCH): C:\\{D}\\qxserv32.exe"},
        {"same through /S and /D=", "/LOG=C:\\setup.log /S /D=C:\\{D}", [this] { MakeMedia(); }, 0,
         "Programa iniciado: C:\\{D}\\qxserv32.exe"},
        {"spanning media found beside the first", "/SILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] { MakeMedia(true); }, 0, "Programa iniciado: C:\\{D}\\qxserv32.exe"},
        {"a volume missing", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia(true);
             // The set is finished first and one volume is taken away afterwards, so the others
             // still belong to a spanning set. The message has to name the absent volume.
             std::filesystem::remove(OnC("MEDIA/SERVER15.002"));
         },
         4, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Volume n\xE3o encontrado: C:\\MEDIA\\SERVER15.002"},
        // A volume cut short is damaged media too, and named.
        {"a volume cut in a block", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia(true);
             CutVolume("SERVER15.002", &qxtest::TCutPoints::InBlock);
         },
         4, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Erro lendo um Stream: C:\\MEDIA\\SERVER15.002"},
        {"a volume cut at a block's end", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia(true);
             // Cuts the third volume where the neighbouring cases cut the second, so the message
             // has to name the volume that is short and not a fixed one.
             CutVolume("SERVER15.003", &qxtest::TCutPoints::AtBoundary);
         },
         4, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Erro lendo um Stream: C:\\MEDIA\\SERVER15.003"},
        {"a volume cut in its header", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia(true);
             CutVolume("SERVER15.002", &qxtest::TCutPoints::InHeader);
         },
         4, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Erro lendo um Stream: C:\\MEDIA\\SERVER15.002"},
        {"the first volume cut in the set's header", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia(true);
             // Damage in the first volume is reported differently: the general message that the
             // archive cannot be read comes first, and the stream error naming the volume follows
             // it.
             CutVolume("SERVER15.CAB", &qxtest::TCutPoints::InHeader);
         },
         4, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): N\xE3o foi poss\xEDvel ler o arquivo ! |  | Erro lendo "
            "um Stream: C:\\MEDIA\\SERVER15.CAB"},
        {"no archive", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] { std::filesystem::create_directories(OnC("MEDIA")); }, 4,
         "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Imposs\xEDvel abrir arquivo C:\\MEDIA\\SERVER15.CAB"},
        // Nothing is backed up that is not there.
        {"earlier installation lacks its log", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia();
             MakeEarlier("qxserver.log");
         },
         0, "Programa iniciado: C:\\{D}\\qxserv32.exe"},
        {"earlier installation's data file in use", "/VERYSILENT /DIR=C:\\{D} /LOG=C:\\setup.log",
         [this] {
             MakeMedia();
             MakeEarlier();
             // Opened after MakeEarlier has written the file and held until the run returns. The
             // run has to end with 5 and leave the old program in place, as the check on
             // qxserv32.exe confirms.
             Held = std::make_unique<TFileStream>("C:\\" + Folder + "\\qxsinfo.qxd", fmOpenReadShared);
         },
         5, "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Imposs\xEDvel abrir arquivo C:\\{D}\\qxsinfo.qxd | O arquivo "
            "est\xE1 em uso por outro programa: feche-o e tente novamente. |  | A vers\xE3o anterior continua instalada."},
        // A start-up folder that is not there: the shortcut is not saved, so
        // the server is not installed, and what was written goes again.
        {"the start-up shortcut not saved", "/VERYSILENT /DIR=C:\\{D} /NOLAUNCH /LOG=C:\\setup.log",
         [this] {
             MakeMedia();
             // Lasts for this case only, since the loop puts the usual folder back before each
             // Prepare.
             Shell.StartupFolder = "C:\\NOWHERE";
         },
         5,
         "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): N\xE3o foi poss\xEDvel criar o atalho de "
         "inicializa\xE7\xE3o: C:\\NOWHERE\\QX Server.lnk (n\xE3o encontrado)"},
        {"unknown switch", "/VERYSILENT /QUIET /LOG=C:\\setup.log", nullptr, 1, ""},
        {"help", "/? /S /LOG=C:\\setup.log", nullptr, 0, ""},
        {"the window, closed without installing", "/LOG=C:\\setup.log", [this] { MakeMedia(); }, 2,
         "Linha de comando: /LOG=C:\\setup.log"},
    };
    // Each case installs into a folder of its own, named in its texts as {D}.
    int Number = 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Set before Prepare runs, because MakeEarlier and the held file both take their path from
        // Folder. The first case installs into APP1, the second into APP2.
        Folder = "APP" + std::to_string(++Number);
        auto Named = [this](std::string Text) {
            // Replaces every occurrence: in the first case "/DIR=C:\{D}" becomes "/DIR=C:\APP1".
            // The loop ends because the folder name does not itself contain the marker.
            for (std::size_t At; (At = Text.find("{D}")) != std::string::npos;) Text.replace(At, 3, Folder);
            return Text;
        };
        // Volumes left from a spanning or shortened set must not reach the next case, and the "no
        // archive" case needs the folder to be empty.
        std::filesystem::remove_all(OnC("MEDIA"));
        Dialogs.Shown.clear();
        Shell.Launches.clear();
        Shell.StartupFolder = "C:\\Startup";
        // Calling an empty std::function throws, so rows without preparation are skipped here.
        if (C.Prepare) C.Prepare();
        const std::string Arguments = Named(C.Arguments);
        EXPECT_EQ(Run(Arguments), C.Code);
        // Lets go of the file before the checks and before the next case, and does nothing when no
        // case opened one.
        Held.reset();
        EXPECT_TRUE(Dialogs.Shown.empty());
        std::vector<std::string> Lines = LogLines();
        // Guards the indexing below: the command line and the exit code are the least a run logs,
        // and the message is looked up at the last place but one.
        ASSERT_GE(Lines.size(), 2u);
        EXPECT_EQ(Lines.front(), "Linha de comando: " + Arguments);
        // The literals are split because a hexadecimal escape takes in every hex digit that
        // follows it. Unsplit, the "d" after \xF3 would become part of the escape.
        EXPECT_EQ(Lines.back(), "C\xF3" "digo de sa\xED" "da: " + std::to_string(C.Code));
        if (!C.Last.empty()) {
            EXPECT_EQ(Lines[Lines.size() - 2], Named(C.Last));
        }
        // Only a run that installed leaves the new server behind, and only without /NOLAUNCH starts it.
        EXPECT_EQ(ReadHostFile(OnC(Folder + "/qxserv32.exe")).rfind("new qxserv32.exe", 0) == 0,
                  C.Code == 0 && C.Prepare != nullptr);
        // "fresh install" carries /NOLAUNCH and expects 0 launches; the /S row lacks it and
        // expects 1. The help expects 0 although it exits with 0, because its Prepare is null.
        EXPECT_EQ(Shell.Launches.size(), C.Code == 0 && C.Prepare && C.Arguments.find("/NOLAUNCH") == std::string::npos
                                             ? 1u
                                             : 0u);
    }
}

// Nobody answers the system's own boxes in a silent run either: they are off
// for the whole run, and back as they were after it.
TEST_F(DeployTest, SilentRunsTurnTheSystemsErrorBoxesOff) {
    MakeMedia();
    for (const auto& [Switches, Quiet] : {std::pair<std::string, bool>{"/VERYSILENT", true}, {"/SILENT", true},
                                          {"/S", true}, {"", false}}) {
        SCOPED_TRACE(Switches);
        std::filesystem::remove_all(OnC("APP"));
        // Starts as the opposite of what is expected, so the test also fails if the callback is
        // not called at all.
        bool Seen = !Quiet;
        // Calls RunSetup directly, since the state has to be sampled from inside the run; Run's
        // own callback only sets the source folder.
        RunSetup(Switches + " /DIR=C:\\APP /NOLAUNCH /LOG=C:\\setup.log", [&](TfrmMain& Form) {
            TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\";
            Seen = posix::SystemErrorBoxesQuiet();
        });
        EXPECT_EQ(Seen, Quiet);
        EXPECT_FALSE(posix::SystemErrorBoxesQuiet());
    }
}

// A copy refused because another runs still writes its log: to the file it
// names, or, when the first copy holds that one, to a new one in the
// temporary folder.
TEST_F(DeployTest, ASecondCopyRefusedWritesItsLog) {
    const std::vector<std::string> Want = {
        "Linha de comando: /VERYSILENT /LOG=C:\\setup.log",
        "Outra c\xF3pia do programa de instala\xE7\xE3o j\xE1 est\xE1 em execu\xE7\xE3o: nada foi alterado.",
        "C\xF3" "digo de sa\xED" "da: 5",
    };
    // The refusal is called directly, so no second process is needed, and no media either, because
    // nothing gets installed.
    EXPECT_EQ(RefuseSecondCopy("/VERYSILENT /LOG=C:\\setup.log"), 5);
    EXPECT_EQ(LogLines(), Want);

    std::filesystem::create_directories(OnC("TEMP"));
    setenv("TMPDIR", OnC("TEMP").c_str(), 1);
    {
        // Holds the log file open as the first copy would. The inner block keeps it open just for
        // this call, which pushes the second copy's log into TMPDIR.
        TFileStream First("C:\\setup.log", fmCreate);
        EXPECT_EQ(RefuseSecondCopy("/VERYSILENT /LOG=C:\\setup.log"), 5);
    }
    unsetenv("TMPDIR");
    std::vector<std::filesystem::path> Logs;
    for (const auto& E : std::filesystem::directory_iterator(OnC("TEMP"))) Logs.push_back(E.path());
    ASSERT_EQ(Logs.size(), 1u);
    // LogLines reads C:\setup.log, so the file found in the temporary folder is searched directly.
    EXPECT_NE(ReadHostFile(Logs[0]).find(Want[1]), std::string::npos);
}

// Compares the complete log, so an extra step before the refusal would show as an extra line. The
// two folders an upgrade makes, TMP and BACKUP, must not exist, and no shortcut may have been
// attempted.
TEST_F(DeployTest, ServerRunningRefusesChangesNothingAndLogsTheRefusal) {
    MakeMedia();
    MakeEarlier();
    // The server runs: a process of its program, holding its file.
    TFileStream Running("C:\\APP\\qxserv32.exe", fmOpenReadShared);
    TServerStandIn Server;
    EXPECT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 3);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_FALSE(std::filesystem::exists(OnC("APP/BACKUP")));
    EXPECT_FALSE(std::filesystem::exists(OnC("APP/TMP")));
    EXPECT_TRUE(Shell.Links.empty());
    const std::vector<std::string> Want = {
        "Linha de comando: /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log",
        "Origem: C:\\MEDIA\\",
        "Destino: C:\\APP\\",
        "Atualiza\xE7\xE3o de uma instala\xE7\xE3o anterior",
        "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada):             O SERVIDOR ESTA ATIVO!  | Para instalar "
        "uma nova vers\xE3o desative  a  vers\xE3o  atual | clicando com  o bot\xE3o direito do mouse sobre o icone "
        "do | servidor  na  bandeija  do  rel\xF3gio  na  barra  de tarefas e | selecionando a op\xE7\xE3o [EXIT]. | " +
            std::string(InstallerText::ServerRunningSilent),
        "C\xF3" "digo de sa\xED" "da: 3",
    };
    EXPECT_EQ(LogLines(), Want);
}

// Pins the full order of steps for both kinds of run. The second run becomes an upgrade simply
// because the first one filled C:\APP.
TEST_F(DeployTest, LogOfAFreshInstallAndOfAnUpgrade) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 0);
    std::vector<std::string> Fresh = LogLines();
    // Each folder made is logged with its descriptor: a per-user one here.
    const std::string Descriptor = " (" + SecurityText(scUserFolder, RunningAccountSid()) + ")";
    std::vector<std::string> Want = {"Linha de comando: /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log",
                                     "Pasta criada: C:\\APP" + Descriptor,
                                     "Origem: C:\\MEDIA\\", "Destino: C:\\APP\\", "Instala\xE7\xE3o nova",
                                     "Volume: C:\\MEDIA\\SERVER15.CAB"};
    for (const char* Name : kSeven) Want.push_back(std::string("Restaurado: C:\\APP\\") + Name);
    Want.push_back("Atalho: C:\\Startup\\QX Server.lnk");
    Want.push_back("C\xF3pia do instalador: C:\\APP\\qxsetup.exe");
    Want.push_back("Registro em Adicionar ou remover programas: \"C:\\APP\\qxsetup.exe\" /UNINSTALL /VERYSILENT");
    Want.push_back("Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Instala\xE7\xE3o Concluida com SUCESSO !");
    Want.push_back("Programa iniciado: C:\\APP\\qxserv32.exe");
    Want.push_back("C\xF3" "digo de sa\xED" "da: 0");
    EXPECT_EQ(Fresh, Want);

    ASSERT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log /NOLAUNCH"), 0);
    std::vector<std::string> Upgrade = LogLines();
    Want = {"Linha de comando: /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log /NOLAUNCH", "Origem: C:\\MEDIA\\",
            "Destino: C:\\APP\\", "Atualiza\xE7\xE3o de uma instala\xE7\xE3o anterior",
            "Pasta criada: C:\\APP\\TMP" + Descriptor, "Pasta criada: C:\\APP\\BACKUP" + Descriptor};
    // The backup lines come before the volume is opened: the old files are copied away before any
    // new one is unpacked.
    for (const char* Name : kSeven) Want.push_back(std::string("C\xF3pia de seguran\xE7" "a: C:\\APP\\BACKUP\\") + Name);
    Want.push_back("Volume: C:\\MEDIA\\SERVER15.CAB");
    for (const char* Name : kSeven) Want.push_back(std::string("Restaurado: C:\\APP\\TMP\\") + Name);
    // All seven files are unpacked into TMP, but only the two programs are then put in place. The
    // five data files of the installation stay as they were.
    Want.push_back("Substitu\xED" "do: C:\\APP\\qxserv32.exe");
    Want.push_back("Substitu\xED" "do: C:\\APP\\Confgnet.exe");
    Want.push_back("Atalho: C:\\Startup\\QX Server.lnk");
    Want.push_back("C\xF3pia do instalador: C:\\APP\\qxsetup.exe");
    Want.push_back("Registro em Adicionar ou remover programas: \"C:\\APP\\qxsetup.exe\" /UNINSTALL /VERYSILENT");
    Want.push_back("Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Instala\xE7\xE3o Concluida com SUCESSO !");
    Want.push_back("Servidor n\xE3o iniciado (/NOLAUNCH): C:\\APP\\qxserv32.exe");
    Want.push_back("C\xF3" "digo de sa\xED" "da: 0");
    EXPECT_EQ(Upgrade, Want);
}

TEST_F(DeployTest, WithoutLogSwitchTheLogGoesToTheTemporaryFolder) {
    MakeMedia();
    std::filesystem::create_directories(Root / "tmp");
    // TMPDIR takes a host path, unlike the C: paths on the command line. C:\NONE is not created,
    // so the log asked for cannot be opened and the run still has to succeed.
    setenv("TMPDIR", (Root / "tmp").c_str(), 1);
    // Also when the file asked for cannot be made.
    EXPECT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\NONE\\x.log"), 0);
    unsetenv("TMPDIR");
    std::vector<std::filesystem::path> Logs;
    for (const auto& Entry : std::filesystem::directory_iterator(Root / "tmp")) Logs.push_back(Entry.path());
    ASSERT_EQ(Logs.size(), 1u);
    // Only the start of the name is fixed; the single file in the folder is enough to identify the
    // log.
    EXPECT_EQ(Logs[0].filename().string().rfind("Setup Log ", 0), 0u);
    EXPECT_NE(ReadHostFile(Logs[0]).find("Instala\xE7\xE3o Concluida com SUCESSO !"), std::string::npos);
}

// An administrator's run writes the entry for the machine, another account's for the user alone,
// and each pass also checks that the other root has none.
TEST_F(DeployTest, TheEntryGoesWhereTheAccountMayWriteIt) {
    for (bool Administrator : {false, true}) {
        SCOPED_TRACE(Administrator);
        std::filesystem::remove_all(OnC("APP"));
        std::filesystem::remove_all(Root / "registry");
        Account.Administrator = Administrator;
        MakeMedia();
        ASSERT_EQ(Run("/VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 0);
        TRegistry Entry(Administrator ? rrLocalMachine : rrCurrentUser);
        EXPECT_FALSE(TRegistry(Administrator ? rrCurrentUser : rrLocalMachine).KeyExists(kKey));
        struct Value {
            const char* Name;
            const char* Want;
        };
        // The set's title ends in "1.5.2", but a title is no version: the
        // program names none, so the entry has none.
        std::string Version;
        EXPECT_FALSE(Entry.ReadString(kKey, "DisplayVersion", Version)) << Version;
        for (const Value& V : {Value{"DisplayName", "Servidor Quorvex"},
                               Value{"Publisher", "SISTEMAS TORQUELAN"}, Value{"InstallLocation", "C:\\APP"},
                               Value{"UninstallString", "\"C:\\APP\\qxsetup.exe\" /UNINSTALL"},
                               Value{"QuietUninstallString", "\"C:\\APP\\qxsetup.exe\" /UNINSTALL /VERYSILENT"}}) {
            std::string Got;
            EXPECT_TRUE(Entry.ReadString(kKey, V.Name, Got)) << V.Name;
            EXPECT_EQ(Got, V.Want);
        }
        uint32_t Size = 0;
        EXPECT_TRUE(Entry.ReadInteger(kKey, "EstimatedSize", Size));
        // The seven files hold 110 bytes in all: 28 for "new " seven times and 82 for the names.
        // The copy of setup in the same folder is not counted.
        EXPECT_EQ(Size, 1u);  // seven short files: under a kilobyte, rounded up
        // The copy that the entry's command runs is this very program.
        EXPECT_EQ(std::filesystem::file_size(OnC("APP/qxsetup.exe")), std::filesystem::file_size("/proc/self/exe"));
    }
}

TEST_F(DeployTest, ServiceAccountAndAllUsersPutTheShortcutWhereEveryoneLogsOn) {
    struct Case {
        const char* Name;
        bool LocalSystem;
        const char* Switch;
        bool Common;
    };
    const Case Cases[] = {{"a person", false, "", false},
                          {"/ALLUSERS", false, " /ALLUSERS", true},
                          {"local system account", true, "", true}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("APP"));
        Shell.Links.clear();
        // All users' start-up folder takes administrator rights.
        Account = {C.LocalSystem || C.Common, C.LocalSystem};
        MakeMedia();
        ASSERT_EQ(Run(std::string("/VERYSILENT /NOLAUNCH /DIR=C:\\APP") + C.Switch), 0);
        ASSERT_EQ(Shell.Links.size(), 1u);
        std::string Common = (Root / "xdg" / "autostart").string();
        // The common folder lies outside C:, so the host path is turned to backslashes to match
        // the way the shortcut's name is recorded.
        for (char& Ch : Common)
            if (Ch == '/') Ch = '\\';
        EXPECT_EQ(Shell.Links[0].FileName, C.Common ? Common + "\\QX Server.lnk" : "C:\\Startup\\QX Server.lnk");
        EXPECT_TRUE(Shell.Links[0].Saved);
    }
    // Without them /ALLUSERS is refused before anything is made.
    std::filesystem::remove_all(OnC("APP"));
    Shell.Links.clear();
    Account = {false, false};
    EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /ALLUSERS"), 5);
    EXPECT_FALSE(std::filesystem::exists(OnC("APP")));
    EXPECT_TRUE(Shell.Links.empty());
}

TEST_F(DeployTest, UninstallRemovesProgramsShortcutEntryAndCopyAndKeepsTheData) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);  // an upgrade: BACKUP and TMP
    // On the host the shortcut is a .desktop file, although the installer and its log call it QX
    // Server.lnk.
    ASSERT_TRUE(std::filesystem::exists(OnC("Startup/QX Server.desktop")));
    ASSERT_TRUE(TRegistry(rrCurrentUser).KeyExists(kKey));

    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 0);
    EXPECT_TRUE(Dialogs.Shown.empty());
    for (const char* Gone : {"APP/qxserv32.exe", "APP/Confgnet.exe", "APP/qxsetup.exe", "APP/TMP", "Startup/QX Server.desktop"})
        EXPECT_FALSE(std::filesystem::exists(OnC(Gone))) << Gone;
    EXPECT_FALSE(TRegistry(rrCurrentUser).KeyExists(kKey));
    for (const char* Name : {"Qxsalias.qxd", "qxserver.log", "qxsindex.qxd", "qxsinfo.qxd", "qxsuser.qxd"}) {
        // The data reads "new " because the first run was a fresh installation that wrote it; the
        // upgrade kept it and put a copy into BACKUP, which the uninstaller also leaves.
        EXPECT_EQ(ReadHostFile(OnC(std::string("APP/") + Name)), std::string("new ") + Name);
        EXPECT_TRUE(std::filesystem::exists(OnC(std::string("APP/BACKUP/") + Name)));
    }
    EXPECT_TRUE(Logged("Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): Servidor Quorvex removido com SUCESSO ! | "
                       " | Foram mantidos em C:\\APP: | Qxsalias.qxd | qxserver.log | qxsindex.qxd | qxsinfo.qxd | "
                       "qxsuser.qxd | BACKUP"))
        << Log();

    // Nothing left to remove: said so, and a failure.
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 0)
        << "the data files still mark the folder as an installation";
    EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\NOWHERE /LOG=C:\\setup.log"), 5);
}

// Unlike a plain removal, /PURGE takes the data files too, so the folder itself can go.
TEST_F(DeployTest, UninstallPurgeTakesTheWholeFolder) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    EXPECT_EQ(Run("/UNINSTALL /PURGE /S /DIR=C:\\APP"), 0);
    EXPECT_FALSE(std::filesystem::exists(OnC("APP")));
    EXPECT_FALSE(TRegistry(rrCurrentUser).KeyExists(kKey));
}

TEST_F(DeployTest, UninstallRefusesWhileTheServerRunsAndAsksAPerson) {
    MakeMedia();
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
    {
        TFileStream Running("C:\\APP\\qxserv32.exe", fmOpenReadShared);
        TServerStandIn Server;
        EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=C:\\APP /LOG=C:\\setup.log"), 3);
        EXPECT_TRUE(Logged(std::string("Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): ") +
                           "            O SERVIDOR ESTA ATIVO!  | Para instalar uma nova vers\xE3o desative  a  vers\xE3o  "
                           "atual | clicando com  o bot\xE3o direito do mouse sobre o icone do | servidor  na  bandeija  "
                           "do  rel\xF3gio  na  barra  de tarefas e | selecionando a op\xE7\xE3o [EXIT]. | " +
                           InstallerText::ServerRunningSilent));
    }
    EXPECT_TRUE(std::filesystem::exists(OnC("APP/qxserv32.exe")));

    // With a person, the removal waits for a yes: Cancel changes nothing.
    Dialogs.Answers.push_back({mrCancel, {}});
    EXPECT_EQ(Run("/UNINSTALL /DIR=C:\\APP"), 2);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "Deseja remover o Servidor Quorvex instalado em C:\\APP ?");
    EXPECT_EQ(Dialogs.Shown[0].Buttons, mbOKCancel);
    EXPECT_TRUE(std::filesystem::exists(OnC("APP/qxserv32.exe")));
    EXPECT_TRUE(TRegistry(rrCurrentUser).KeyExists(kKey));

    // The record of dialogs keeps growing across runs, so the earlier question is cleared before
    // counting again.
    Dialogs.Shown.clear();
    Dialogs.Answers.push_back({mrOk, {}});
    // The second answer is for the closing message, which is shown after the question once the
    // removal is done.
    Dialogs.Answers.push_back({mrOk, {}});
    EXPECT_EQ(Run("/UNINSTALL /DIR=C:\\APP"), 0);
    ASSERT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_EQ(Dialogs.Shown[1].Text.rfind("Servidor Quorvex removido com SUCESSO !", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(OnC("APP/qxserv32.exe")));
}

}  // namespace
