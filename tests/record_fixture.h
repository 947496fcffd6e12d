// What the tests of the install record share: a scratch machine with a
// start-up folder, a registry and an account of its own, media made in the
// test, a run of setup.exe from its command line, and a snapshot of
// everything an install may change.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "archive/archive_writer.h"
#include "archive/set_seal.h"
#include "archive/volume_check.h"
#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/setup_run.h"
#include "installer_probe.h"
#include "program_file.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/process_record.h"
#include "platform/posix/shell_record.h"
#include "platform/registry.h"
#include "test_support.h"

namespace qxtest {

namespace fs = std::filesystem;

inline const char* const kSeven[] = {"qxserv32.exe", "Confgnet.exe", "Qxsalias.qxd", "qxserver.log",
                              "qxsindex.qxd", "qxsinfo.qxd",  "qxsuser.qxd"};
inline const char* const kData[] = {"Qxsalias.qxd", "qxserver.log", "qxsindex.qxd", "qxsinfo.qxd", "qxsuser.qxd"};
inline const char* const kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";

class TRecordFixture : public TScratch {
public:
    void SetUp() override {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        posix::SetShellRecord(&Shell);
        posix::SetAccountRecord(&Account);
        // No process runs anything of the scratch machine but what a test says runs.
        posix::SetProcessRecord(&Processes);
        fs::create_directories(OnC("Startup"));
        Shell.StartupFolder = "C:\\Startup";
        fs::create_directories(Root / "xdg" / "autostart");
        fs::create_directories(Root / "tmp");
        setenv("XDG_CONFIG_DIRS", (Root / "xdg").c_str(), 1);
        setenv("TMPDIR", (Root / "tmp").c_str(), 1);
    }
    void TearDown() override {
        TInstallRecord::OnStep = nullptr;
        posix::Syscalls() = posix::RealSyscalls();
        unsetenv("TMPDIR");
        unsetenv("XDG_CONFIG_DIRS");
        posix::SetAccountRecord(nullptr);
        posix::SetShellRecord(nullptr);
        posix::SetProcessRecord(nullptr);
        TScratch::TearDown();
    }
    // A machine as new for the next case of a table: drive C: and the
    // registry empty, the user's start-up folder there.
    void ResetMachine() {
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::create_directories(OnC("Startup"));
    }
    // The media in C:\MEDIA: each file holds Version and its name.
    void MakeMedia(const std::string& Version = "new", bool Spanning = false) {
        fs::remove_all(OnC("MEDIA"));
        Program.clear();
        fs::create_directories(OnC("MEDIA"));
        TArchiveWriter Writer("C:\\MEDIA\\SERVER15.CAB", "Servidor Quorvex " + std::string(Version == "new" ? "1.5.2" : "1.5.1"),
                              Spanning ? 1024 : 0);
        for (const char* Name : kSeven)
            Writer.AddFile(std::string("C:\\VELDARIM\\SERVER152\\") + Name, qxtest::Stamp(2026, 11, 30, 10, 0, 0),
                           Version + " " + Name + (Spanning ? qxtest::Noise(900, 7) : std::string()));
        Writer.Finish();
    }
    // Seals the media's set into C:\MEDIA\setup.exe, with the product version
    // Version (none when empty); the runs that follow are that program's.
    void SealMedia(const std::string& Version) {
        WriteHostFile(OnC("MEDIA/unsealed.exe"), MakeProgram());
        TManifest Manifest;
        Manifest.Version = Version;
        Manifest.Volumes.push_back(SumFile("C:\\MEDIA\\SERVER15.CAB"));
        SealSet("C:\\MEDIA\\unsealed.exe", "C:\\MEDIA\\setup.exe", Manifest, "C:\\MEDIA\\SERVER15.CAB", false);
        Program = "C:\\MEDIA\\setup.exe";
    }
    int Run(const std::string& Arguments) {
        return RunSetup(Arguments, [this](TfrmMain& Form) {
            TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\";
            if (!Program.empty()) TfrmMainProbe::ProgramFile(Form) = Program;
        });
    }
    // Everything an install may change: drive C: but the media, a folder
    // outside it that a link in the installation leads to, and the entry.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> Tree;
        for (const fs::path& Top : {Root / "c", Root / "outside"}) {
            if (!fs::exists(Top)) continue;
            for (auto It = fs::recursive_directory_iterator(Top); It != fs::recursive_directory_iterator(); ++It) {
                std::string Name = fs::relative(It->path(), Root).string();
                if (Name.rfind("c/MEDIA", 0) == 0) continue;
                if (It->is_symlink())
                    Tree[Name] = "<link to " + fs::read_symlink(It->path()).string() + ">";
                else
                    Tree[Name] = It->is_directory() ? std::string("<folder>") : ReadHostFile(It->path());
                // A program's bytes stand for it by their size and a sum, so that a difference reads.
                if (Tree[Name].size() > 256 && It->path().filename() != "qxsetup.rec")
                    Tree[Name] = "<" + std::to_string(Tree[Name].size()) + " bytes, " +
                                 std::to_string(std::hash<std::string>()(Tree[Name])) + ">";
                // Each run names its work files with tags of its own.
                if (It->path().filename() == "qxsetup.rec")
                    Tree[Name] = std::regex_replace(Tree[Name], std::regex("[0-9a-f]{16}"), "<tag>");
            }
        }
        for (TRegistryRoot Where : {rrCurrentUser, rrLocalMachine}) {
            TRegistry Registry(Where);
            // The earlier entry a run keeps is the run's own, gone once the run ends.
            if (Registry.KeyExists("Software\\Quorvex\\Setup\\EarlierEntry"))
                Tree[std::string("entry copy ") + (Where == rrCurrentUser ? "HKCU" : "HKLM")] = "there";
            if (!Registry.KeyExists(kKey)) continue;
            for (const char* Name : {"DisplayName", "DisplayVersion", "InstallLocation", "UninstallString",
                                     "QuietUninstallString", "DisplayIcon"}) {
                std::string Value;
                Registry.ReadString(kKey, Name, Value);
                Tree[std::string("entry ") + (Where == rrCurrentUser ? "HKCU " : "HKLM ") + Name] = Value;
            }
        }
        return Tree;
    }
    // A file beside the installation that is nobody's business, and a link
    // in it to a folder elsewhere with files behind it.
    void MakeBystanders() {
        WriteHostFile(OnC("APP/bystander.txt"), "not the installer's");
        WriteHostFile(Root / "outside" / "data" / "precious.db", "behind the link");
        fs::create_directory_symlink(Root / "outside" / "data", OnC("APP/DATA"));
    }
    bool EntryThere() { return TRegistry(rrCurrentUser).KeyExists(kKey) || TRegistry(rrLocalMachine).KeyExists(kKey); }

    posix::TDialogScript Dialogs;
    posix::TShellRecord Shell;
    posix::TAccountRecord Account;
    posix::TProcessRecord Processes;
    std::string Program;  // the sealed program the runs are, once SealMedia made one
};


}  // namespace qxtest
