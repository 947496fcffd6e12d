// The chain of folders from a drive's root down, each held through the one
// above it: a link or a file anywhere in it is refused at the level where it
// is, missing names at its end are told in order, and what is done through
// the deepest folder stays there whatever is swapped in above it meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/security.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class FolderChain : public qxtest::TScratch {
public:
    using qxtest::TScratch::OnC;
    void Folder(const std::string& Relative) { fs::create_directories(OnC(Relative)); }
    void Link(const std::string& Relative, const std::string& Target) { fs::create_directory_symlink(Target, OnC(Relative)); }
};

// The paths of Folder and every folder it holds above it, deepest first.
std::vector<std::string> ChainOf(const TFolderHandle* Folder) {
    std::vector<std::string> Paths;
    for (; Folder != nullptr; Folder = Folder->Above()) Paths.push_back(Folder->Path());
    return Paths;
}

TEST_F(FolderChain, EachLevelIsHeldAndALinkOrAFileIsRefusedWhereItIs) {
    struct TCase {
        const char* Name;
        std::function<void(FolderChain&)> Make;
        std::string Path;
        bool AskMissing;
        // What comes back: the chain held (deepest first), or the refusal.
        std::vector<std::string> Chain;
        std::vector<std::string> Missing;
        std::string Cause;
        std::string Where;
    };
    const std::string Elsewhere = (Root / "elsewhere").string();
    const TCase Cases[] = {
        {"every level there", [](FolderChain& T) { T.Folder("A/B/C"); }, "C:\\A\\B\\C", false,
         {"C:\\A\\B\\C\\", "C:\\A\\B\\", "C:\\A\\", "C:\\"}, {}, "", ""},
        {"names matched without case, a final separator", [](FolderChain& T) { T.Folder("Prog/Srv"); },
         "c:\\PROG\\srv\\", false, {"c:\\PROG\\srv\\", "c:\\PROG\\", "c:\\"}, {}, "", ""},
        {"the root alone", [](FolderChain&) {}, "C:\\", false, {"C:\\"}, {}, "", ""},
        {"missing names at the end, outermost first", [](FolderChain& T) { T.Folder("A"); }, "C:\\A\\X\\Y\\Z", true,
         {"C:\\A\\", "C:\\"}, {"X", "Y", "Z"}, "", ""},
        {"a missing name is a failure unless asked for", [](FolderChain& T) { T.Folder("A"); }, "C:\\A\\X\\Y", false,
         {}, {}, PlatformText::CauseNotFound, "C:\\A\\X"},
        {"a link as the root's child",
         [&](FolderChain& T) {
             T.Folder("real/B");
             T.Link("L", T.OnC("real").string());
         },
         "C:\\L\\B", false, {}, {}, PlatformText::CauseLink, "C:\\L"},
        {"a link at a middle level",
         [&](FolderChain& T) {
             T.Folder("A");
             fs::create_directories(Elsewhere + "/B");
             T.Link("A/L", Elsewhere);
         },
         "C:\\A\\L\\B", true, {}, {}, PlatformText::CauseLink, "C:\\A\\L"},
        {"a link at the last level",
         [&](FolderChain& T) {
             T.Folder("A/B");
             fs::create_directories(Elsewhere);
             T.Link("A/B/L", Elsewhere);
         },
         "C:\\A\\B\\L", false, {}, {}, PlatformText::CauseLink, "C:\\A\\B\\L"},
        {"a link that leads nowhere",
         [](FolderChain& T) {
             T.Folder("A");
             T.Link("A/L", "/nonexistent-qx");
         },
         "C:\\A\\L\\B", true, {}, {}, PlatformText::CauseLink, "C:\\A\\L"},
        {"a file in the chain",
         [](FolderChain& T) {
             T.Folder("A");
             qxtest::WriteHostFile(T.OnC("A/f"), "x");
         },
         "C:\\A\\f\\B", true, {}, {}, PlatformText::CauseNotAFolder, "C:\\A\\f"},
        {"a name that climbs", [](FolderChain& T) { T.Folder("A/B"); }, "C:\\A\\..\\A\\B", false, {}, {},
         PlatformText::CauseBadName, "C:\\A\\.."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::error_code Ignored;
        fs::remove_all(OnC(""), Ignored);
        fs::remove_all(Elsewhere, Ignored);
        fs::create_directories(OnC(""));
        C.Make(*this);
        std::string Cause, Where;
        std::vector<std::string> Missing{"left over"};
        std::unique_ptr<TFolderHandle> Held =
            TFolderHandle::OpenChain(C.Path, Cause, Where, C.AskMissing ? &Missing : nullptr);
        if (C.Cause.empty()) {
            ASSERT_NE(Held, nullptr) << Cause << " at " << Where;
            EXPECT_EQ(ChainOf(Held.get()), C.Chain);
            if (C.AskMissing) {
                EXPECT_EQ(Missing, C.Missing);
            }
        } else {
            EXPECT_EQ(Held, nullptr);
            EXPECT_EQ(Cause, C.Cause);
            EXPECT_EQ(Where, C.Where);
        }
        // Open refuses what the chain refuses, a link above the folder included.
        std::unique_ptr<TFolderHandle> Opened = TFolderHandle::Open(C.Path, Cause);
        EXPECT_EQ(Opened != nullptr, C.Cause.empty() && C.Missing.empty());
    }
}

TEST_F(FolderChain, OpenFollowsALinkAboveOnlyWhenToldTo) {
    Folder("real/B");
    Link("L", OnC("real").string());
    std::string Cause;
    EXPECT_EQ(TFolderHandle::Open("C:\\L\\B", Cause, lrRefuse), nullptr);
    EXPECT_EQ(Cause, PlatformText::CauseLink);
    std::unique_ptr<TFolderHandle> Followed = TFolderHandle::Open("C:\\L\\B", Cause, lrFollow);
    ASSERT_NE(Followed, nullptr);
    EXPECT_EQ(Followed->Above(), nullptr);
}

// The folder held, then its parent renamed away and a link to another
// folder put at its name: everything done through the held folder lands in
// it, nothing in the other one.
TEST_F(FolderChain, WhatIsSwappedInAboveAHeldChainLeadsNothingElsewhere) {
    Folder("A/B");
    qxtest::WriteHostFile(OnC("A/B/old.txt"), "old");
    qxtest::WriteHostFile(OnC("A/B/keep.txt"), "keep");
    const fs::path Other = Root / "other";
    fs::create_directories(Other / "B");
    qxtest::WriteHostFile(Other / "B" / "old.txt", "theirs");
    std::string Cause, Where;
    std::unique_ptr<TFolderHandle> Held = TFolderHandle::OpenChain("C:\\A\\B", Cause, Where);
    ASSERT_NE(Held, nullptr) << Cause;

    fs::rename(OnC("A"), OnC("A.moved"));
    Link("A", Other.string());

    {
        std::unique_ptr<TFileStream> Made = Held->OpenFile("new.txt", fmCreateNew);
        Made->WriteBuffer("ours", 4);
    }
    EXPECT_TRUE(Held->MakeFolder("sub", Cause)) << Cause;
    EXPECT_TRUE(Held->Rename("new.txt", "renamed.txt", false));
    EXPECT_TRUE(Held->Remove("old.txt"));
    std::unique_ptr<TFolderHandle> Sub = Held->Folder("sub", Cause);
    ASSERT_NE(Sub, nullptr) << Cause;
    EXPECT_TRUE(Held->Rename("keep.txt", *Sub, "kept.txt", false));
    EXPECT_EQ(Held->Kind("renamed.txt"), ekFile);

    const fs::path Ours = OnC("A.moved/B");
    EXPECT_EQ(qxtest::ReadHostFile(Ours / "renamed.txt"), "ours");
    EXPECT_EQ(qxtest::ReadHostFile(Ours / "sub" / "kept.txt"), "keep");
    EXPECT_FALSE(fs::exists(Ours / "old.txt"));
    // The other folder is as it was.
    std::vector<std::string> Theirs;
    for (const auto& Entry : fs::directory_iterator(Other / "B")) Theirs.push_back(Entry.path().filename().string());
    EXPECT_EQ(Theirs, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(qxtest::ReadHostFile(Other / "B" / "old.txt"), "theirs");
    // Opened again by its path, the chain now meets the link.
    EXPECT_EQ(TFolderHandle::OpenChain("C:\\A\\B", Cause, Where), nullptr);
    EXPECT_EQ(Cause, PlatformText::CauseLink);
    EXPECT_EQ(Where, "C:\\A");
}

TEST_F(FolderChain, ItsOwnSecurityIsReadThroughTheHandle) {
    Folder("A/B");
    ASSERT_EQ(chmod(OnC("A/B").c_str(), 0750), 0);
    std::string Cause, Where;
    std::unique_ptr<TFolderHandle> Held = TFolderHandle::OpenChain("C:\\A\\B", Cause, Where);
    ASSERT_NE(Held, nullptr) << Cause;
    // Renamed away and replaced by an open folder: the held one is still the one read.
    fs::rename(OnC("A/B"), OnC("A/B.moved"));
    Folder("A/B");
    ASSERT_EQ(chmod(OnC("A/B").c_str(), 0777), 0);
    TObjectSecurity Security;
    ASSERT_TRUE(Held->ReadOwnSecurity(Security, Cause)) << Cause;
    EXPECT_EQ(Security.Owner, RunningAccountSid());
    TObjectSecurity ByPath;
    ASSERT_TRUE(ReadSecurity("C:\\A\\B.moved", ByPath, Cause)) << Cause;
    EXPECT_EQ(SecurityTextOf(Security), SecurityTextOf(ByPath));
    for (const TAce& Ace : Security.List) EXPECT_NE(Ace.Sid, WellKnownSid::Everyone);
}

// What another user leaves in a held folder that the installer then secures
// or renames over: a link to a file of theirs or of the machine's, or a
// second name of one. Neither the descriptor set on an earlier version's
// files nor the permissions a replaced program hands on ever reach the file
// outside; a plain file of the folder's own gets them (never set-user-id).
TEST_F(FolderChain, NeitherSecuringNorARenameReachesAFileThroughASecondName) {
    enum TPlant { tpLink, tpHardLink, tpPipe, tpOwn };
    const struct {
        const char* Name;
        TPlant Plant;
        const char* SecureCause;  // nullptr: secured
    } Cases[] = {
        {"a symbolic link to a file outside", tpLink, PlatformText::CauseLink},
        {"a second name of a file outside", tpHardLink, PlatformText::CauseOtherName},
        {"a pipe", tpPipe, PlatformText::CauseNotPlain},
        {"a plain file of the folder's own", tpOwn, nullptr},
    };
    const TSecurity Machine = SecurityFor(scMachineFile);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC("F"));
        fs::remove(OnC("outside.dat"));
        Folder("F");
        qxtest::WriteHostFile(OnC("outside.dat"), "outside");
        ASSERT_EQ(chmod(OnC("outside.dat").c_str(), 0600), 0);
        switch (C.Plant) {
            case tpLink: fs::create_symlink(OnC("outside.dat"), OnC("F/qxsuser.qxd")); break;
            case tpHardLink: fs::create_hard_link(OnC("outside.dat"), OnC("F/qxsuser.qxd")); break;
            case tpPipe: ASSERT_EQ(mkfifo(OnC("F/qxsuser.qxd").c_str(), 0600), 0); break;
            case tpOwn:
                qxtest::WriteHostFile(OnC("F/qxsuser.qxd"), "own");
                ASSERT_EQ(chmod(OnC("F/qxsuser.qxd").c_str(), 0600), 0);
                break;
        }
        std::string Cause, Where;
        std::unique_ptr<TFolderHandle> Held = TFolderHandle::OpenChain("C:\\F", Cause, Where);
        ASSERT_NE(Held, nullptr) << Cause;

        // Securing: refused on what was opened, with its reason.
        Cause.clear();
        EXPECT_EQ(Held->Securable("qxsuser.qxd", Cause), C.SecureCause == nullptr);
        EXPECT_EQ(Held->SetSecurity("qxsuser.qxd", Machine, Cause), C.SecureCause == nullptr);
        if (C.SecureCause) {
            EXPECT_EQ(Cause, C.SecureCause);
        }
        struct stat St = {};
        ASSERT_EQ(stat(OnC("outside.dat").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0600u);

        // A rename over a program with set-user-id: the mode handed on never
        // goes through the name, and never with that bit.
        if (C.Plant == tpPipe) continue;
        qxtest::WriteHostFile(OnC("F/qxserv32.exe"), "program");
        ASSERT_EQ(chmod(OnC("F/qxserv32.exe").c_str(), 04755), 0);
        EXPECT_TRUE(Held->Rename("qxsuser.qxd", "qxserv32.exe", true));
        ASSERT_EQ(stat(OnC("outside.dat").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0600u);
        EXPECT_EQ(qxtest::ReadHostFile(OnC("outside.dat")), "outside");
        if (C.Plant == tpOwn) {
            ASSERT_EQ(lstat(OnC("F/qxserv32.exe").c_str(), &St), 0);
            EXPECT_EQ(St.st_mode & 07777, 0755u);
        }
    }
}

}  // namespace
