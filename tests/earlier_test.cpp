// An installation made by an earlier version, as the fleet holds it: the
// default folder and the vendor's folder above it made with the drive root's
// permissions (every user may change them), no record. The upgrade brings
// both into the security model unattended, keeps the data byte for byte and
// sets aside (never deletes) what the installation does not know; what it
// cannot vouch for refuses the run with nothing changed. Owners and mode bits
// stand for descriptors here.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "installer/texts.h"
#include "platform/security.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

class EarlierTest : public qxtest::TRecordFixture {
protected:
    // The folders as an earlier version left them.
    void LayEarlier() {
        for (const char* Name : qxtest::kSeven) WriteHostFile(OnC(std::string("VELDARIM/SERVER152/") + Name), std::string("old ") + Name);
        WriteHostFile(OnC("VELDARIM/SERVER152/BACKUP/qxsuser.qxd"), "older qxsuser.qxd");
        for (const auto& Entry : fs::recursive_directory_iterator(OnC("VELDARIM"))) fs::permissions(Entry.path(), fs::perms::all);
        fs::permissions(OnC("VELDARIM"), fs::perms::all);
        WriteHostFile(OnC("OUT/secret.txt"), "an administrator's own");
        fs::permissions(OnC("OUT/secret.txt"), fs::perms::owner_read | fs::perms::owner_write);
    }
    mode_t Mode(const std::string& Relative) {
        struct stat St = {};
        EXPECT_EQ(lstat(OnC(Relative).c_str(), &St), 0) << Relative;
        return St.st_mode & 07777;
    }
    // Every entry below a folder of C:, with its bytes and mode.
    std::map<std::string, std::string> Tree(const std::string& Relative) {
        std::map<std::string, std::string> Found;
        if (!fs::exists(OnC(Relative))) return Found;
        for (const auto& Entry : fs::recursive_directory_iterator(OnC(Relative))) {
            const std::string Name = fs::relative(Entry.path(), Root).string();
            Found[Name] = std::to_string(Mode(fs::relative(Entry.path(), Root / "c").string())) + " " +
                          (Entry.is_symlink() ? "<link>" : Entry.is_directory() ? "<folder>" : ReadHostFile(Entry.path()));
        }
        return Found;
    }
    std::string Said() { return ReadHostFile(OnC("MEDIA/run.log")); }
    static constexpr const char* kUpgrade = "/VERYSILENT /NOLAUNCH /LOG=C:\\MEDIA\\run.log";
};

TEST_F(EarlierTest, AnEarlierInstallationAtTheDefaultPathUpgradesUnattendedIntoTheModel) {
    MakeMedia();
    SealMedia("1.5.2");
    LayEarlier();
    Account = {true, false};
    ASSERT_EQ(Run(kUpgrade), 0) << Said();
    const std::string Log = Said();
    // The vendor's folder, on its own handle, logged with what it had and what it has.
    EXPECT_NE(Log.find("Pasta acima da instala\xE7\xE3o protegida: C:\\VELDARIM ("), std::string::npos) << Log;
    EXPECT_NE(Log.find(" -> " + SecurityText(scMachineParent, RunningAccountSid()) + ")"), std::string::npos) << Log;
    EXPECT_EQ(Mode("VELDARIM") & 022, 0u);
    EXPECT_EQ(Mode("VELDARIM/SERVER152") & 022, 0u);
    EXPECT_EQ(Mode("VELDARIM/SERVER152/BACKUP") & 022, 0u);
    // The data byte for byte, the programs this version's.
    for (const char* Name : qxtest::kData)
        EXPECT_EQ(ReadHostFile(OnC(std::string("VELDARIM/SERVER152/") + Name)), std::string("old ") + Name);
    EXPECT_EQ(ReadHostFile(OnC("VELDARIM/SERVER152/qxserv32.exe")), "new qxserv32.exe");
    // Secured once: the next run takes both as they are, and changes nothing.
    const auto Before = Snapshot();
    ASSERT_EQ(Run(kUpgrade), 0) << Said();
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_EQ(Said().find("protegida"), std::string::npos) << Said();
}

TEST_F(EarlierTest, WhatAnEarlierFolderHoldsIsSecuredSetAsideOrRefusedNeverFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "another account's folder is made with chown";
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        int Code;
        std::string Said;                       // in the log
        std::function<void()> Check = [] {};    // afterwards
    };
    const std::string Aside = "Posto de lado (n\xE3o \xE9 da instala\xE7\xE3o): C:\\VELDARIM\\SERVER152\\";
    const Case Cases[] = {
        {"the vendor's folder holds another product's folder",
         [this] {
             WriteHostFile(OnC("VELDARIM/OTHER/other.exe"), "another product");
             fs::permissions(OnC("VELDARIM/OTHER"), fs::perms::all);
         },
         5, "icacls \"C:\\VELDARIM\" /setowner *S-1-5-32-544"},
        {"the vendor's folder is another account's",
         [this] { ASSERT_EQ(chown(OnC("VELDARIM").c_str(), 4242, 4242), 0); }, 5,
         "Ela pertence a outra conta (S-1-22-1-4242)"},
        {"a library planted beside the server",
         [this] { WriteHostFile(OnC("VELDARIM/SERVER152/version.dll"), "a user's library"); }, 0,
         Aside + "version.dll -> C:\\VELDARIM\\SERVER152\\BACKUP\\Desconhecidos.",
         [this] {
             EXPECT_FALSE(fs::exists(OnC("VELDARIM/SERVER152/version.dll")));
             bool Kept = false;
             for (const auto& Entry : fs::recursive_directory_iterator(OnC("VELDARIM/SERVER152/BACKUP")))
                 Kept |= Entry.path().filename() == "version.dll" && ReadHostFile(Entry.path()) == "a user's library";
             EXPECT_TRUE(Kept);
         }},
        {"a subfolder three levels deep that others may change",
         [this] {
             WriteHostFile(OnC("VELDARIM/SERVER152/BACKUP/a/b/c/old.txt"), "kept");
             for (const char* Level : {"a", "a/b", "a/b/c"}) fs::permissions(OnC(std::string("VELDARIM/SERVER152/BACKUP/") + Level), fs::perms::all);
         },
         0, "Permiss\xF5" "es aplicadas: C:\\VELDARIM\\SERVER152\\BACKUP\\a\\b\\c (",
         [this] {
             EXPECT_EQ(Mode("VELDARIM/SERVER152/BACKUP/a/b/c") & 022, 0u);
             EXPECT_EQ(ReadHostFile(OnC("VELDARIM/SERVER152/BACKUP/a/b/c/old.txt")), "kept");
         }},
        {"a second name of a file outside",
         [this] { fs::create_hard_link(OnC("OUT/secret.txt"), OnC("VELDARIM/SERVER152/notes.txt")); }, 0,
         Aside + "notes.txt -> "},
        {"a data file that is a second name of a file outside",
         [this] {
             fs::remove(OnC("VELDARIM/SERVER152/qxsuser.qxd"));
             fs::create_hard_link(OnC("OUT/secret.txt"), OnC("VELDARIM/SERVER152/qxsuser.qxd"));
         },
         5, "N\xE3o foi poss\xEDvel proteger C:\\VELDARIM\\SERVER152\\qxsuser.qxd"},
        {"a link to a folder outside",
         [this] { fs::create_directory_symlink(OnC("OUT"), OnC("VELDARIM/SERVER152/DATA")); }, 0,
         Aside + "DATA -> "},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetMachine();
        MakeMedia();
        LayEarlier();
        C.Plant();
        Account = {true, false};
        const auto Outside = Tree("OUT");
        const auto Before = Snapshot();
        EXPECT_EQ(Run(kUpgrade), C.Code);
        EXPECT_NE(Said().find(C.Said), std::string::npos) << Said();
        // Nothing outside the folder is ever touched, through a link or a second name.
        EXPECT_EQ(Tree("OUT"), Outside);
        if (C.Code != 0) {
            EXPECT_EQ(Snapshot(), Before);
            EXPECT_EQ(Mode("VELDARIM/SERVER152"), 0777u);
        } else {
            EXPECT_EQ(ReadHostFile(OnC("VELDARIM/SERVER152/qxserv32.exe")), "new qxserv32.exe");
            EXPECT_EQ(Mode("VELDARIM/SERVER152") & 022, 0u);
        }
        C.Check();
    }
}

}  // namespace
