// Who may change what is installed: the model's descriptors, descriptor text
// read as the system writes it, and the decision on an existing folder chain.
#include <optional>

#include "platform/security.h"
#include "test_support.h"

namespace {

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
        if (C.Read) EXPECT_EQ(SecurityTextOf(Read), C.Read);
    }
}

}  // namespace
