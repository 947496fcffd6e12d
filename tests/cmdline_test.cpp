// The switches of setup.exe: both families, quoting, /D= last, errors.
#include <gtest/gtest.h>

#include "installer/cmdline.h"

namespace {

// Each default equals what an empty line parses to, so a table row names just the fields its
// switches change. The comparison covers every field, which means a row also proves that its
// switches left the others alone.
struct Expect {
    TUiLevel UiLevel = ulWindow;
    bool HasDir = false;
    std::string Dir = "";
    bool HasLog = false;
    std::string LogFile = "";
    // Suppress is compared with SuppressMsgBoxes; the other flags here have the same name in
    // TCommandLine.
    bool NoLaunch = false, Uninstall = false, Purge = false, AllUsers = false, Help = false, Suppress = false;
};

// Covers lines that must be accepted. Each one is parsed into a fresh result and compared field by
// field with its row.
TEST(CommandLine, ReadsBothFamilies) {
    struct Case {
        const char* Line;
        Expect Want;
    };
    // The two rows that mix the silent levels show that the quieter one wins in either order. /D=
    // takes the rest of the line: "/S /D=C:\With /LOG inside  " gives the folder "C:\With /LOG
    // inside", with the trailing blanks cut and HasLog still false. A later bare /LOG drops the
    // file name an earlier one gave. /NORESTART is accepted but changes none of the compared
    // fields.
    const Case Cases[] = {
        {"", {}},
        {"   ", {}},
        {"/SILENT", {.UiLevel = ulSilent}},
        {"/silent", {.UiLevel = ulSilent}},
        {"/VERYSILENT", {.UiLevel = ulVerySilent}},
        {"/VerySilent /Silent", {.UiLevel = ulVerySilent}},
        {"/SILENT /VERYSILENT", {.UiLevel = ulVerySilent}},
        {"/S", {.UiLevel = ulVerySilent}},
        {"/s /D=C:\\APP", {.UiLevel = ulVerySilent, .HasDir = true, .Dir = "C:\\APP"}},
        {"/S /D=C:\\Program Files\\Quorvex Server",
         {.UiLevel = ulVerySilent, .HasDir = true, .Dir = "C:\\Program Files\\Quorvex Server"}},
        {"/S /D=C:\\With /LOG inside  ", {.UiLevel = ulVerySilent, .HasDir = true, .Dir = "C:\\With /LOG inside"}},
        {"/D=\"C:\\Quoted Dir\"", {.HasDir = true, .Dir = "C:\\Quoted Dir"}},
        {"/DIR=C:\\APP", {.HasDir = true, .Dir = "C:\\APP"}},
        {"/DIR=\"C:\\Program Files\\Q\" /VERYSILENT",
         {.UiLevel = ulVerySilent, .HasDir = true, .Dir = "C:\\Program Files\\Q"}},
        {"\"/DIR=C:\\Program Files\\Q\" /verysilent",
         {.UiLevel = ulVerySilent, .HasDir = true, .Dir = "C:\\Program Files\\Q"}},
        {"/dir=c:\\app", {.HasDir = true, .Dir = "c:\\app"}},  // the value keeps its case
        {"/LOG", {.HasLog = true}},
        {"/LOG=\"C:\\Logs\\setup log.txt\"", {.HasLog = true, .LogFile = "C:\\Logs\\setup log.txt"}},
        {"/log=C:\\l.txt /LOG", {.HasLog = true}},
        {"\t/VERYSILENT\t/SUPPRESSMSGBOXES /NORESTART", {.UiLevel = ulVerySilent, .Suppress = true}},
        {"/NOLAUNCH", {.NoLaunch = true}},
        {"/UNINSTALL /PURGE /VERYSILENT", {.UiLevel = ulVerySilent, .Uninstall = true, .Purge = true}},
        {"/ALLUSERS", {.AllUsers = true}},
        {"/?", {.Help = true}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        // Declared inside the loop so that no switch from one row can carry over into the next.
        TCommandLine Got;
        std::string Error;
        // An ASSERT leaves the whole test at the first refused line, because the fields of a
        // failed parse would say nothing about that row.
        ASSERT_TRUE(ParseCommandLine(C.Line, Got, Error)) << Error;
        EXPECT_EQ(Got.UiLevel, C.Want.UiLevel);
        EXPECT_EQ(Got.HasDir, C.Want.HasDir);
        EXPECT_EQ(Got.Dir, C.Want.Dir);
        EXPECT_EQ(Got.HasLog, C.Want.HasLog);
        EXPECT_EQ(Got.LogFile, C.Want.LogFile);
        EXPECT_EQ(Got.NoLaunch, C.Want.NoLaunch);
        EXPECT_EQ(Got.Uninstall, C.Want.Uninstall);
        EXPECT_EQ(Got.Purge, C.Want.Purge);
        EXPECT_EQ(Got.AllUsers, C.Want.AllUsers);
        EXPECT_EQ(Got.Help, C.Want.Help);
        EXPECT_EQ(Got.SuppressMsgBoxes, C.Want.Suppress);
        // Derived from the level instead of having a column of its own: ulSilent and ulVerySilent
        // both count as unattended, ulWindow does not.
        EXPECT_EQ(Got.Unattended(), C.Want.UiLevel != ulWindow);
    }
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
    struct Case {
        // A std::string, not a char pointer, because some of these lines contain NUL characters,
        // at which a C string would end.
        std::string Line;
        std::string Offending;
    };
    // The explicit length is what keeps the NULs; built from the literal alone, the string would
    // stop at the first one.
    const std::string Zero("/DIR=C:\\APP\0\0B", 13);
    // The second column is the word exactly as typed, quotes included, when the word itself is
    // bad. A /CLOSETIMEOUT without /CLOSESERVER is reported by name alone, without its value. 3601
    // is one second over the limit, and 4294967326 is 2^32 + 30, which would pass as 30 if the
    // number wrapped in 32 bits.
    const Case Cases[] = {
        {"/QUIET", "/QUIET"},
        // A name the system would cut short, or with a control character in it.
        {Zero, Zero},
        {"/VERYSILENT " + Zero + " /NOLAUNCH", Zero},
        {std::string("/D=C:\\APP\0B", 10), std::string("/D=C:\\APP\0B", 10)},
        {"/LOG=\"C:\\l\tx.txt\"", "/LOG=\"C:\\l\tx.txt\""},
        {"/DIR=\"C:\\A\rB\"", "/DIR=\"C:\\A\rB\""},
        {"/VERYSILENT /X", "/X"},
        {"C:\\APP", "C:\\APP"},               // a folder needs its switch
        {"/DIR", "/DIR"},                     // a switch that needs a value
        {"/DIR=", "/DIR="},
        {"/DIR=\"\"", "/DIR=\"\""},
        {"/D=", "/D="},
        {"/D=  ", "/D=  "},
        {"/LOG=", "/LOG="},
        {"/SILENTLY", "/SILENTLY"},           // no prefix matches
        {"-S", "-S"},
        {"/PURGE", "/PURGE"},                 // only beside /UNINSTALL
        {"/FORCECLOSESERVER", "/FORCECLOSESERVER"},  // only beside /CLOSESERVER
        {"/CLOSETIMEOUT=10", "/CLOSETIMEOUT"},
        {"/CLOSESERVER /CLOSETIMEOUT=", "/CLOSETIMEOUT="},  // seconds: digits, at most an hour
        {"/CLOSESERVER /CLOSETIMEOUT=-1", "/CLOSETIMEOUT=-1"},
        {"/CLOSESERVER /CLOSETIMEOUT=1.5", "/CLOSETIMEOUT=1.5"},
        {"/CLOSESERVER /CLOSETIMEOUT=3601", "/CLOSETIMEOUT=3601"},
        {"/CLOSESERVER /CLOSETIMEOUT=99999", "/CLOSETIMEOUT=99999"},
        {"/CLOSESERVER /CLOSETIMEOUT=4294967326", "/CLOSETIMEOUT=4294967326"},
        {"/REPAIR /FORCE", "/FORCE"},         // one says only what differs, the other everything
        {"/UNINSTALL /REPAIR", "/REPAIR"},
        {"/UNINSTALL /FORCE", "/FORCE"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        TCommandLine Got;
        std::string Error;
        EXPECT_FALSE(ParseCommandLine(C.Line, Got, Error));
        EXPECT_EQ(Error, C.Offending);
        // A known switch out of place is said as the pair it breaks, never as unknown.
        const bool Misplaced = C.Offending.find('=') == std::string::npos && C.Offending != "/BOGUS" &&
                               C.Offending.rfind("/", 0) == 0 && std::string(C.Line).find(C.Offending) != std::string::npos &&
                               (C.Offending == "/PURGE" || C.Offending == "/FORCECLOSESERVER" ||
                                C.Offending == "/CLOSETIMEOUT" || C.Offending == "/FORCE" || C.Offending == "/REPAIR");
        if (Misplaced) {
            EXPECT_NE(Got.Conflict.find(C.Offending), std::string::npos) << Got.Conflict;
            // The message joins the two switches with Portuguese "com" (with) or "sem" (without);
            // either is accepted here, and the exact text is checked for one pair below.
            EXPECT_TRUE(Got.Conflict.find(" com ") != std::string::npos || Got.Conflict.find(" sem ") != std::string::npos);
        }
    }
    {
        TCommandLine Got;
        std::string Error;
        EXPECT_FALSE(ParseCommandLine("/REPAIR /FORCE", Got, Error));
        EXPECT_EQ(Got.Conflict, "/REPAIR com /FORCE");
        // Reuses Got on purpose: the conflict left by the previous parse must be gone. The unknown
        // word is also what counts here, although /PURGE lacks its /UNINSTALL.
        EXPECT_FALSE(ParseCommandLine("/BOGUS /PURGE", Got, Error));
        EXPECT_TRUE(Got.Conflict.empty());
    }
    // Past a word it does not know, the line is still read: a tool that asked
    // for silence gets it, also for the usage failure.
    TCommandLine Got;
    std::string Error;
    EXPECT_FALSE(ParseCommandLine("/BOGUS /OTHER /VERYSILENT /LOG=C:\\l.txt", Got, Error));
    // The first unknown word is the one reported; /OTHER does not replace it.
    EXPECT_EQ(Error, "/BOGUS");
    EXPECT_EQ(Got.UiLevel, ulVerySilent);
    EXPECT_EQ(Got.LogFile, "C:\\l.txt");
}

TEST(CommandLine, ReadsTheSwitchesOfRepeatRunsAndOfARunningServer) {
    struct Case {
        const char* Line;
        bool Close, ForceClose;
        // 30 is what a row expects when its line gives no /CLOSETIMEOUT.
        unsigned Seconds;
        bool Repair, Force;
    };
    // 0 and 3600 are the accepted ends of the timeout range, next to the refused 3601 in the test
    // above. "/CLOSETIMEOUT=3600 /CLOSESERVER" shows that partners are checked once the whole line
    // is read, so their order is free. Leading zeros are allowed: 005 is 5.
    const Case Cases[] = {
        {"/VERYSILENT", false, false, 30, false, false},
        {"/CLOSESERVER", true, false, 30, false, false},
        {"/closeserver /ForceCloseServer", true, true, 30, false, false},
        {"/CLOSESERVER /CLOSETIMEOUT=0", true, false, 0, false, false},
        {"/CLOSETIMEOUT=3600 /CLOSESERVER", true, false, 3600, false, false},
        {"/CLOSESERVER /CLOSETIMEOUT=005", true, false, 5, false, false},
        {"/UNINSTALL /CLOSESERVER /FORCECLOSESERVER", true, true, 30, false, false},
        {"/REPAIR /CLOSESERVER", true, false, 30, true, false},
        {"/S /FORCE", false, false, 30, false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        TCommandLine Got;
        std::string Error;
        ASSERT_TRUE(ParseCommandLine(C.Line, Got, Error)) << Error;
        EXPECT_EQ(Got.CloseServer, C.Close);
        EXPECT_EQ(Got.ForceCloseServer, C.ForceClose);
        EXPECT_EQ(Got.CloseTimeout, C.Seconds);
        EXPECT_EQ(Got.Repair, C.Repair);
        EXPECT_EQ(Got.Force, C.Force);
    }
}

}  // namespace
