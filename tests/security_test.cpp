// Who may change what is installed: the model's descriptors, the decision on
// an existing folder chain, and an install that follows them (folders made
// with their descriptor, a chain others can change refused, an earlier
// version's folder secured, the server never started as a service).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "archive/archive_writer.h"
#include "installer/install_security.h"
#include "installer/setup_run.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/shell_record.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;

const std::string kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(SecurityModel, TheDescriptorOfEachCase) {
    const struct {
        TSecurityCase Case;
        const char* Text;
    } Cases[] = {
        {scUserFolder, "O:{U}D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
        {scUserParent, "O:{U}D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
        {scUserFile, "O:{U}D:AI(A;ID;FA;;;{U})(A;ID;FA;;;SY)(A;ID;FA;;;BA)"},
        {scMachineFolder, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
        {scMachineParent, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)"},
        {scMachineFile, "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
        {scMachineData, "O:BAD:AI(A;;0x12019f;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
        {scUserRecord, "O:{U}D:P(A;;FA;;;{U})(A;;FA;;;SY)(A;;FA;;;BA)"},
        {scMachineRecord, "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"},
    };
    for (const auto& C : Cases) {
        std::string Want = C.Text;
        for (std::size_t At; (At = Want.find("{U}")) != std::string::npos;) Want.replace(At, 3, kUser);
        EXPECT_EQ(SecurityText(C.Case, kUser), Want);
        TObjectSecurity Read;
        EXPECT_TRUE(ParseSecurityText(Want, Read)) << Want;
    }
}

// The folders made with the model's descriptors are folders the model
// accepts: a later run takes them as they are.
TEST(SecurityModel, WhatTheModelMakesItAccepts) {
    for (bool Machine : {false, true}) {
        SCOPED_TRACE(Machine ? "machine-wide" : "per-user");
        TChainFolder Root{"C:\\", {}}, Parent{"C:\\VELDARIM", {}}, Folder{"C:\\VELDARIM\\SERVER152", {}};
        ASSERT_TRUE(ParseSecurityText("O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", Root.Security));
        ASSERT_TRUE(ParseSecurityText(SecurityText(Machine ? scMachineParent : scUserParent, kUser), Parent.Security));
        ASSERT_TRUE(ParseSecurityText(SecurityText(Machine ? scMachineFolder : scUserFolder, kUser), Folder.Security));
        const TChainDecision Decision = DecideChain(kUser, {Root, Parent}, &Folder, true);
        EXPECT_EQ(Decision.Verdict, cvAccept) << Decision.Path << " " << Decision.Who;
    }
}

// Descriptors as Windows writes them (Windows 10 and XP roots, folders made
// under them with the default permissions), and the decision on each chain.
TEST(SecurityDecision, EachExistingFolderChain) {
    const std::string Win10Root =
        "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
        "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;LC;;;AU)(A;OICIIO;SDGXGWGR;;;AU)";
    const std::string XpRoot =
        "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;CIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;LC;;;BU)"
        "(A;CIIO;DC;;;BU)(A;;0x1200a9;;;WD)";
    // What a folder made under the Windows 10 root gets: every user may change it.
    const std::string DefaultFolder =
        "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
        "(A;OICIIOID;SDGXGWGR;;;AU)";
    const std::string Other = "S-1-5-21-1004336348-1177238915-682003330-1002";
    const std::string Machine = SecurityText(scMachineFolder, kUser);
    struct Case {
        const char* Name;
        std::string Running;
        std::vector<std::string> Parents;  // the drive's root first
        std::optional<std::string> Folder;
        bool Installation;
        TChainVerdict Verdict;
        TChainReason Reason;
        const char* Path;  // the folder that decided
        std::string Who;
    };
    const std::string Admin = kUser;  // an administrator running a machine-wide install
    const Case Cases[] = {
        {"a fresh folder under Windows 10's root", Admin, {Win10Root}, std::nullopt, false, cvAccept, crNone, "", ""},
        {"a fresh folder under Windows XP's root", Admin, {XpRoot}, std::nullopt, false, cvAccept, crNone, "", ""},
        {"a protected one", Admin, {Win10Root, SecurityText(scMachineParent, kUser)}, Machine, true, cvAccept,
         crNone, "", ""},
        {"a protected one owned by the installing administrator", Admin, {Win10Root},
         "O:" + Admin + Machine.substr(4), true, cvAccept, crNone, "", ""},
        {"an old default folder", Admin, {Win10Root}, DefaultFolder, true, cvSecure, crInside, "C:\\A", "S-1-5-11"},
        {"writable by Users, no installation in it", Admin, {Win10Root}, DefaultFolder, false, cvRefuse, crInside,
         "C:\\A", "S-1-5-11"},
        {"writable by Users through what it hands down to files", Admin, {Win10Root},
         "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OIIO;FW;;;BU)", false, cvRefuse, crInside, "C:\\A",
         "S-1-5-32-545"},
        {"owned by another user", Admin, {Win10Root}, "O:" + Other + Machine.substr(4), true, cvRefuse, crOwner,
         "C:\\A", Other},
        {"per-user, owned by another account", kUser, {Win10Root},
         "O:" + Other + "D:P(A;OICI;FA;;;" + Other + ")(A;OICI;FA;;;SY)", false, cvRefuse, crOwner, "C:\\A", Other},
        {"per-user, the user's own protected folder", kUser, {Win10Root}, SecurityText(scUserFolder, kUser), true,
         cvAccept, crNone, "", ""},
        {"a parent made by another user", Admin, {Win10Root, "O:" + Other + "D:P(A;OICI;FA;;;SY)"}, std::nullopt,
         false, cvRefuse, crOwner, "C:\\A", Other},
        {"a parent with the default permissions", Admin, {Win10Root, DefaultFolder}, Machine, true, cvRefuse,
         crReplace, "C:\\A", "S-1-5-11"},
        {"a parent others may take over", Admin, {Win10Root, "O:BAD:P(A;;WO;;;BU)"}, std::nullopt, false, cvRefuse,
         crReplace, "C:\\A", "S-1-5-32-545"},
        {"a parent with no list at all", Admin, {Win10Root, "O:BAD:NO_ACCESS_CONTROL"}, std::nullopt, false,
         cvRefuse, crReplace, "C:\\A", "S-1-1-0"},
        {"a parent where users may only make folders of their own", Admin,
         {Win10Root, "O:BAD:P(A;OICI;FA;;;SY)(A;;0x1200ad;;;BU)(A;OICIIO;FA;;;CO)"}, std::nullopt, false, cvAccept,
         crNone, "", ""},
        {"a root another user owns", Admin, {"O:" + Other + "D:(A;OICI;FA;;;SY)"}, std::nullopt, false, cvRefuse,
         crOwner, "C:\\", Other},
        {"a volume that keeps no permissions", Admin, {"-"}, std::nullopt, false, cvAccept, crNone, "", ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<TChainFolder> Parents;
        std::string Path = "C:\\";
        for (const std::string& Text : C.Parents) {
            TChainFolder Parent{Path, {}};
            if (Text == "-")
                Parent.Security.Kept = false;
            else
                ASSERT_TRUE(ParseSecurityText(Text, Parent.Security)) << Text;
            Parents.push_back(Parent);
            Path = (Path == "C:\\" ? "C:\\" : Path + "\\") + std::string(1, static_cast<char>('A' + Parents.size() - 1));
        }
        std::optional<TChainFolder> Folder;
        if (C.Folder) {
            Folder = TChainFolder{Path, {}};
            ASSERT_TRUE(ParseSecurityText(*C.Folder, Folder->Security)) << *C.Folder;
        }
        const TChainDecision Decision = DecideChain(C.Running, Parents, Folder ? &*Folder : nullptr, C.Installation);
        EXPECT_EQ(Decision.Verdict, C.Verdict);
        EXPECT_EQ(Decision.Reason, C.Reason);
        EXPECT_EQ(Decision.Path, C.Path);
        EXPECT_EQ(Decision.Who, C.Who);
    }
}

// Text as Windows writes it reads back into the same owner and entries,
// spelled out; text that is no descriptor is refused.
TEST(SecurityText, ReadAsTheSystemWritesIt) {
    const struct {
        const char* Text;
        const char* Read;  // nullptr: refused
    } Cases[] = {
        {"O:BAD:P(A;OICI;FA;;;SY)", "O:S-1-5-32-544D:P(A;OICI;0x1f01ff;;;S-1-5-18)"},
        {"O:SYG:SYD:PAI(D;OICIIOID;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)",
         "O:S-1-5-18D:P(D;OICIIOID;0xf01ff;;;S-1-1-0)"},
        {"D:(A;;0x1200a9;;;S-1-5-21-1-2-3-1001)(A;;GAGW;;;AU)",
         "O:D:(A;;0x1200a9;;;S-1-5-21-1-2-3-1001)(A;;0x50000000;;;S-1-5-11)"},
        // An alias of a domain this host cannot know stays as written: nobody the model trusts.
        {"O:DAD:(A;;FA;;;DU)", "O:DAD:(A;;0x1f01ff;;;DU)"},
        // A conditional entry counts as the allowing entry it is.
        {"O:BAD:(XA;;FA;;;WD;(Member_of {SID(BA)}))", "O:S-1-5-32-544D:(A;;0x1f01ff;;;S-1-1-0)"},
        {"O:BAD:NO_ACCESS_CONTROL", "O:S-1-5-32-544D:NO_ACCESS_CONTROL"},
        {"O:BAD:(A;;QQ;;;WD)", nullptr},
        {"O:BAD:(A;XX;FA;;;WD)", nullptr},
        {"O:BAD:(Z;;FA;;;WD)", nullptr},
        {"O:BAD:(A;;FA;;;WD", nullptr},
        {"X:BA", nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TObjectSecurity Read;
        EXPECT_EQ(ParseSecurityText(C.Text, Read), C.Read != nullptr);
        if (C.Read) {
            EXPECT_EQ(SecurityTextOf(Read), C.Read);
        }
    }
}

TEST(SecurityChain, TheFoldersOfAPathFromItsRoot) {
    const struct {
        const char* Folder;
        std::vector<std::string> Chain;
    } Cases[] = {
        {"C:\\VELDARIM\\SERVER152", {"C:\\", "C:\\VELDARIM", "C:\\VELDARIM\\SERVER152"}},
        {"c:\\A\\", {"c:\\", "c:\\A"}},
        {"C:\\A\\\\B", {"C:\\", "C:\\A", "C:\\A\\\\B"}},
        {"C:\\", {"C:\\"}},
        {"\\\\server\\share\\Q\\S", {"\\\\server\\share\\", "\\\\server\\share\\Q", "\\\\server\\share\\Q\\S"}},
    };
    for (const auto& C : Cases) EXPECT_EQ(FolderChain(C.Folder), C.Chain) << C.Folder;
}

// Installs on the host, with its folders' owners and modes standing for their
// descriptors (root is the Administrators group, "others" everyone).
class SecurityInstall : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        posix::SetShellRecord(&Shell);
        posix::SetAccountRecord(&Account);
        fs::create_directories(OnC("Startup"));
        Shell.StartupFolder = "C:\\Startup";
        // The start-up folder of all users, for the local system account's runs.
        fs::create_directories(Root / "xdg" / "autostart");
        setenv("XDG_CONFIG_DIRS", (Root / "xdg").c_str(), 1);
        fs::create_directories(OnC("MEDIA"));
        TArchiveWriter Writer("C:\\MEDIA\\SERVER15.CAB", "Servidor Quorvex", 0);
        for (const char* Name : {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxserver.log", "qxsuser.qxd"})
            Writer.AddFile(std::string("C:\\S\\") + Name, qxtest::Stamp(2026, 11, 30, 10, 0, 0),
                           std::string("new ") + Name);
        Writer.Finish();
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_DIRS");
        posix::SetAccountRecord(nullptr);
        posix::SetShellRecord(nullptr);
        TScratch::TearDown();
    }
    int Run(const std::string& Arguments) {
        return RunSetup(Arguments + " /LOG=C:\\MEDIA\\setup.log",
                        [](TfrmMain& Form) { TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\"; });
    }
    std::string Log() { return qxtest::ReadHostFile(OnC("MEDIA/setup.log")); }
    bool Logged(const std::string& Text) { return Log().find(Text) != std::string::npos; }
    mode_t Mode(const std::string& Relative) {
        struct stat St = {};
        EXPECT_EQ(stat(OnC(Relative).c_str(), &St), 0) << Relative;
        return St.st_mode & 07777;
    }
    std::string Descriptor(TSecurityCase Case) { return " (" + SecurityText(Case, RunningAccountSid()) + ")"; }

    posix::TDialogScript Dialogs;
    posix::TShellRecord Shell;
    posix::TAccountRecord Account;
};

TEST_F(SecurityInstall, EveryFolderIsMadeWithItsDescriptorAndTheDataWithTheirUsersRight) {
    for (bool Machine : {true, false}) {
        SCOPED_TRACE(Machine ? "machine-wide" : "per-user");
        fs::remove_all(OnC("QX"));
        Account.Administrator = Machine;
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QX\\SERVER"), 0) << Log();
        EXPECT_TRUE(Logged("Pasta criada: C:\\QX" + Descriptor(Machine ? scMachineParent : scUserParent))) << Log();
        EXPECT_TRUE(Logged("Pasta criada: C:\\QX\\SERVER" + Descriptor(Machine ? scMachineFolder : scUserFolder)));
        // Nobody but the owner (root standing for the Administrators) may change them.
        EXPECT_EQ(Mode("QX"), Machine ? 0705u : 0700u);
        EXPECT_EQ(Mode("QX/SERVER"), Machine ? 0705u : 0700u);
        // The users of a machine-wide installation may write its data and its log, nothing else.
        for (const char* Data : {"Qxsalias.qxd", "qxserver.log", "qxsuser.qxd"}) {
            EXPECT_EQ(Logged("Dados alter\xE1veis pelos usu\xE1rios: C:\\QX\\SERVER\\" + std::string(Data) +
                             Descriptor(scMachineData)),
                      Machine)
                << Data;
            EXPECT_EQ((Mode("QX/SERVER/" + std::string(Data)) & 02) != 0, Machine) << Data;
        }
        for (const char* Program : {"qxserv32.exe", "Confgnet.exe", "qxsetup.exe", "qxsetup.rec"})
            EXPECT_EQ(Mode("QX/SERVER/" + std::string(Program)) & 002, 0u) << Program;

        // An upgrade makes TMP and BACKUP the same way.
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QX\\SERVER"), 0) << Log();
        for (const char* Sub : {"TMP", "BACKUP"}) {
            EXPECT_TRUE(Logged("Pasta criada: C:\\QX\\SERVER\\" + std::string(Sub) +
                               Descriptor(Machine ? scMachineFolder : scUserFolder)))
                << Sub;
            EXPECT_EQ(Mode("QX/SERVER/" + std::string(Sub)), Machine ? 0705u : 0700u);
        }
    }
}

// A chain that others can change is never installed into nor altered.
TEST_F(SecurityInstall, AChainOthersCanChangeIsRefusedWithNothingChanged) {
    const bool AsRoot = geteuid() == 0;
    struct Case {
        const char* Name;
        bool Machine;
        std::function<void()> Prepare;
        const char* Refused;  // the folder named; nullptr: installed
        std::string Why;
        bool NeedsRoot = false;
    };
    const std::string Others = "Outros usu\xE1rios (S-1-1-0) podem ";
    const Case Cases[] = {
        {"a parent everyone may change", true, [this] { fs::create_directories(OnC("OPEN")); fs::permissions(OnC("OPEN"), fs::perms::all); },
         "C:\\OPEN", Others + "renome\xE1-la, substitu\xED-la ou exclu\xED-la."},
        {"a parent where everyone may only add their own", true,
         [this] {
             fs::create_directories(OnC("OPEN"));
             fs::permissions(OnC("OPEN"), fs::perms::all | fs::perms::sticky_bit);
         },
         nullptr, ""},
        {"a folder everyone may write into, no installation in it", false,
         [this] {
             fs::create_directories(OnC("OPEN/SERVER"));
             fs::permissions(OnC("OPEN/SERVER"), fs::perms::all);
         },
         "C:\\OPEN\\SERVER", Others + "criar ou alterar arquivos nela."},
        {"a folder another account owns", true,
         [this] {
             fs::create_directories(OnC("OPEN/SERVER"));
             ASSERT_EQ(chown(OnC("OPEN/SERVER").c_str(), 4242, 4242), 0);
         },
         "C:\\OPEN\\SERVER", "Ela pertence a outra conta (S-1-22-1-4242), que pode mudar as permiss\xF5" "es dela.",
         true},
        {"per-user, a folder another account owns", false,
         [this] {
             fs::create_directories(OnC("OPEN/SERVER"));
             ASSERT_EQ(chown(OnC("OPEN/SERVER").c_str(), 4242, 4242), 0);
         },
         "C:\\OPEN\\SERVER", "Ela pertence a outra conta (S-1-22-1-4242), que pode mudar as permiss\xF5" "es dela.",
         true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.NeedsRoot && !AsRoot) continue;  // only root gives a folder to another account
        fs::remove_all(OnC("OPEN"));
        fs::remove_all(Root / "registry");
        Shell.Links.clear();
        Account.Administrator = C.Machine;
        C.Prepare();
        std::vector<std::string> Before;
        for (const auto& Entry : fs::recursive_directory_iterator(OnC("OPEN"))) Before.push_back(Entry.path());
        const int Code = Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OPEN\\SERVER");
        if (C.Refused == nullptr) {
            EXPECT_EQ(Code, 0) << Log();
            continue;
        }
        EXPECT_EQ(Code, 5);
        EXPECT_TRUE(Logged(FormatMessage1(T::FolderNotSafe, C.Refused) + " | " + C.Why)) << Log();
        std::vector<std::string> After;
        for (const auto& Entry : fs::recursive_directory_iterator(OnC("OPEN"))) After.push_back(Entry.path());
        EXPECT_EQ(After, Before);
        EXPECT_TRUE(Shell.Links.empty());
        for (TRegistryRoot Part : {rrLocalMachine, rrCurrentUser}) EXPECT_FALSE(TRegistry(Part).KeyExists(T::EntryKey));
    }
}

// An earlier version left its folder with the permissions of the drive's
// root; the upgrade secures it, then upgrades.
TEST_F(SecurityInstall, AnEarlierVersionsFolderIsSecuredByTheUpgrade) {
    Account.Administrator = true;
    fs::create_directories(OnC("OLD/BACKUP"));
    for (const char* Name : {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxsuser.qxd", "BACKUP/qxsuser.qxd"})
        qxtest::WriteHostFile(OnC(std::string("OLD/") + Name), std::string("old ") + Name);
    for (const auto& Entry : fs::recursive_directory_iterator(OnC("OLD"))) fs::permissions(Entry.path(), fs::perms::all);
    fs::permissions(OnC("OLD"), fs::perms::all);
    qxtest::WriteHostFile(OnC("elsewhere"), "not the installation's");
    fs::permissions(OnC("elsewhere"), fs::perms::all);
    fs::create_symlink(OnC("elsewhere"), OnC("OLD/link"));

    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OLD"), 0) << Log();
    EXPECT_TRUE(Logged("Pasta de uma vers\xE3o anterior protegida: C:\\OLD" + Descriptor(scMachineFolder))) << Log();
    EXPECT_TRUE(Logged("Permiss\xF5" "es aplicadas: C:\\OLD\\qxsuser.qxd" + Descriptor(scMachineData)));
    EXPECT_TRUE(Logged("Permiss\xF5" "es aplicadas: C:\\OLD\\BACKUP" + Descriptor(scMachineFolder)));
    EXPECT_TRUE(Logged("Permiss\xF5" "es aplicadas: C:\\OLD\\BACKUP\\qxsuser.qxd" + Descriptor(scMachineFile)));
    EXPECT_EQ(Mode("OLD"), 0705u);
    EXPECT_EQ(Mode("OLD/BACKUP"), 0705u);
    EXPECT_EQ(Mode("OLD/Qxsalias.qxd") & 002, 002u);
    EXPECT_EQ(Mode("OLD/BACKUP/qxsuser.qxd") & 002, 0u);
    // A link is no part of the installation: set aside as the link it is, never followed.
    EXPECT_TRUE(Logged("Posto de lado (n\xE3o \xE9 da instala\xE7\xE3o): C:\\OLD\\link -> C:\\OLD\\BACKUP\\Desconhecidos.")) << Log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(OnC("OLD/link"))));
    EXPECT_EQ(Mode("elsewhere"), 0777u);
    EXPECT_EQ(qxtest::ReadHostFile(OnC("elsewhere")), "not the installation's");
    EXPECT_EQ(qxtest::ReadHostFile(OnC("OLD/qxserv32.exe")), "new qxserv32.exe");

    // Secured once: the next upgrade takes it as it is.
    ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OLD"), 0) << Log();
    EXPECT_FALSE(Logged("protegida")) << Log();
}

// An earlier version's folder that holds a second name of a file outside it
// (or anything else that is no plain file nor folder): the upgrade would hand
// that file the installation's owner and list, so it is refused, naming the
// entry and why, before anything is secured; the file outside keeps its mode.
TEST_F(SecurityInstall, AnEarlierFolderWithASecondNameOfAFileOutsideIsRefused) {
    const struct {
        const char* Name;
        std::function<void()> Plant;
        const char* Why;
    } Cases[] = {
        {"a hard link to a file outside", [this] { fs::create_hard_link(OnC("outside.dat"), OnC("OLD/qxsuser.qxd")); },
         PlatformText::CauseOtherName},
        {"a pipe", [this] { ASSERT_EQ(mkfifo(OnC("OLD/qxsuser.qxd").c_str(), 0666), 0); }, PlatformText::CauseNotPlain},
    };
    Account.Administrator = true;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC("OLD"));
        fs::remove(OnC("outside.dat"));
        fs::create_directories(OnC("OLD/BACKUP"));
        for (const char* Name : {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd"})
            qxtest::WriteHostFile(OnC(std::string("OLD/") + Name), std::string("old ") + Name);
        qxtest::WriteHostFile(OnC("outside.dat"), "a file of someone else's");
        ASSERT_EQ(chmod(OnC("outside.dat").c_str(), 0600), 0);
        C.Plant();
        for (const auto& Entry : fs::directory_iterator(OnC("OLD")))
            if (!fs::is_fifo(Entry.path()) && Entry.path().filename() != "qxsuser.qxd")
                fs::permissions(Entry.path(), fs::perms::all);
        fs::permissions(OnC("OLD"), fs::perms::all);

        EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\OLD"), 5);
        // (A second name deeper down, which the installation does not know
        // by name, is set aside instead: see the earlier installations' tests.)
        const std::string Where = "C:\\OLD\\qxsuser.qxd";
        EXPECT_TRUE(Logged(FormatMessage1(T::FolderNotSecured, Where))) << Log();
        EXPECT_TRUE(Logged(C.Why)) << Log();
        EXPECT_FALSE(Logged("protegida"));
        EXPECT_EQ(Mode("outside.dat"), 0600u);
        EXPECT_EQ(qxtest::ReadHostFile(OnC("outside.dat")), "a file of someone else's");
        // Nothing was secured, nothing installed: the folder is as it was, for an administrator to look at.
        EXPECT_EQ(Mode("OLD"), 0777u);
        EXPECT_EQ(qxtest::ReadHostFile(OnC("OLD/qxserv32.exe")), "old qxserv32.exe");
    }
}

// A volume that keeps no permissions (FAT) lets every user change whatever is
// on it: a machine's installation there is refused before anything is made,
// naming the folder; a person's own goes on, the log saying so.
TEST_F(SecurityInstall, AVolumeWithoutPermissionsTakesOnlyAPersonsInstallation) {
    for (bool Machine : {true, false}) {
        SCOPED_TRACE(Machine ? "machine-wide" : "per-user");
        fs::remove_all(OnC("FAT"));
        fs::remove_all(Root / "registry");
        Account.Administrator = Machine;
        posix::SetVolumeWithoutPermissions(OnC("").string());
        const int Code = Run("/VERYSILENT /NOLAUNCH /DIR=C:\\FAT\\SERVER");
        posix::SetVolumeWithoutPermissions("");
        if (Machine) {
            EXPECT_EQ(Code, 5) << Log();
            EXPECT_TRUE(Logged(FormatMessage1(T::FolderNotSafe, "C:\\FAT\\SERVER") + " | " + T::WhyNoPermissions))
                << Log();
            EXPECT_FALSE(fs::exists(OnC("FAT")));
            EXPECT_FALSE(TRegistry(rrLocalMachine).KeyExists(T::EntryKey));
        } else {
            EXPECT_EQ(Code, 0) << Log();
            EXPECT_TRUE(Logged(FormatMessage1(T::LogText::NoPermissions, "C:\\"))) << Log();
            EXPECT_TRUE(fs::exists(OnC("FAT/SERVER/qxserv32.exe")));
        }
    }
}

// The record is made with a list of its own: another account may read and run
// the installation's programs, but cannot even open the record, so it cannot
// hold it open to keep the next upgrade or removal out.
TEST_F(SecurityInstall, TheRecordIsMadeSoThatNobodyElseCanHoldItOpen) {
    for (bool Machine : {true, false}) {
        SCOPED_TRACE(Machine ? "machine-wide" : "per-user");
        fs::remove_all(OnC("REC"));
        fs::remove_all(Root / "registry");
        Account.Administrator = Machine;
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\REC"), 0) << Log();
        EXPECT_EQ(Mode("REC/qxsetup.rec"), 0600u);
        if (geteuid() != 0) continue;
        // Another account (4242, in a child process) tries to open it for reading.
        const std::string Record = OnC("REC/qxsetup.rec").string();
        const pid_t Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0) _exit(3);
            _exit(open(Record.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1);
        }
        int Status = 0;
        ASSERT_EQ(waitpid(Child, &Status, 0), Child);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
        // And the upgrade that makes it anew (a run that writes it whole) makes it so again.
        ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /FORCE /DIR=C:\\REC"), 0) << Log();
        EXPECT_EQ(Mode("REC/qxsetup.rec"), 0600u);
    }
}

// Started as the local system account (a start-up script, psexec -s) or
// where nobody has a desktop, the server would run with more rights than any
// of its users, unseen: the shortcut starts it at the next log-on instead.
TEST_F(SecurityInstall, TheServerIsNeverStartedAsAServiceOrWithoutADesktop) {
    const struct {
        const char* Name;
        posix::TAccountRecord Account;
        const char* Why;  // nullptr: started
    } Cases[] = {
        {"a person", {false, false, false}, nullptr},
        // An administrator's elevated run: the server would keep those rights.
        {"an elevated administrator", {true, false, false}, T::LogText::NotStartedElevated},
        {"the local system account", {true, true, false}, T::LogText::NotStartedHere},
        {"an account without a desktop", {false, false, true}, T::LogText::NotStartedHere},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const bool Started = C.Why == nullptr;
        fs::remove_all(OnC("SRV"));
        Shell.Launches.clear();
        Shell.Links.clear();
        Account = C.Account;
        ASSERT_EQ(Run("/VERYSILENT /DIR=C:\\SRV"), 0) << Log();
        EXPECT_EQ(Shell.Launches.size(), Started ? 1u : 0u);
        if (C.Why) {
            EXPECT_TRUE(Logged(FormatMessage1(C.Why, "C:\\SRV\\qxserv32.exe"))) << Log();
        }
        EXPECT_FALSE(Logged("Programa iniciado") && !Started);
        EXPECT_EQ(Logged("Programa iniciado: C:\\SRV\\qxserv32.exe"), Started);
        // The shortcut that starts it at the next log-on is there either way.
        ASSERT_EQ(Shell.Links.size(), 1u);
        EXPECT_EQ(Shell.Links[0].Target, "C:\\SRV\\qxserv32.exe");
    }
}

}  // namespace
