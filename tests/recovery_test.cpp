// Recovery that is whole: after a run is taken back or finished by the next,
// the folder, the start-up shortcut and the entry agree; nothing of a killed
// run outlives the next run; the folder has one spelling; and each message
// names what it means.
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "installer/folder_name.h"
#include "installer/install_record.h"
#include "installer/media_stage.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

namespace T = InstallerText;
namespace fs = std::filesystem;
using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

class RecoveryTest : public qxtest::TRecordFixture {
protected:
    std::string EntryValue(const char* Name) {
        std::string Value;
        TRegistry(rrCurrentUser).ReadString(qxtest::kKey, Name, Value);
        return Value;
    }
    bool EntryHas(const char* Name) {
        uint32_t Number = 0;
        std::string Text;
        return TRegistry(rrCurrentUser).ReadString(qxtest::kKey, Name, Text) ||
               TRegistry(rrCurrentUser).ReadInteger(qxtest::kKey, Name, Number);
    }
    // What a run left when it was stopped after writing Lines into the record
    // of C:\APP (an installation already there).
    void StoppedAfter(const std::string& Lines) {
        std::ofstream Out(OnC("APP/qxsetup.rec"), std::ios::binary | std::ios::app);
        Out << Lines;
    }
};

TEST_F(RecoveryTest, WhatLiesAroundTheFolderFollowsItAndNothingOfAStoppedRunOutlivesTheNext) {
    struct Case {
        const char* Name;
        std::function<void()> Check;
    };
    const std::string Tag = "0123456789abcdef";
    const Case Cases[] = {
        {"1. a taken-back install into a second folder puts the first one's shortcut back",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QSA"), 0);
             const std::string Shortcut = ReadHostFile(OnC("Startup/QX Server.desktop"));
             // The second install stops for want of its second disk, after the shortcut was made.
             MakeMedia("new", true);
             fs::remove(OnC("MEDIA/SERVER15.002"));
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\QSB2"), 4);
             EXPECT_EQ(ReadHostFile(OnC("Startup/QX Server.desktop")), Shortcut);
             EXPECT_TRUE(ShortcutLeadsTo("C:\\Startup\\QX Server.lnk", "C:\\QSA\\qxserv32.exe"));
             EXPECT_EQ(EntryValue("InstallLocation"), "C:\\QSA");
             EXPECT_FALSE(fs::exists(OnC("QSB2")));
         }},
        {"2. a taken-back upgrade puts the entry back whole, without the values the run added",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             // An entry written by an older installer: no NoModify, a version of its own.
             ASSERT_TRUE(TRegistry(rrCurrentUser).DeleteValue(qxtest::kKey, "NoModify"));
             ASSERT_TRUE(TRegistry(rrCurrentUser).WriteString(qxtest::kKey, "DisplayVersion", "1.5.1"));
             const auto Before = Snapshot();
             MakeMedia("new", true);
             fs::remove(OnC("MEDIA/SERVER15.002"));
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 4);
             EXPECT_EQ(Snapshot(), Before);
             EXPECT_FALSE(EntryHas("NoModify"));
             EXPECT_EQ(EntryValue("DisplayVersion"), "1.5.1");
         }},
        {"5a. the work names of a run stopped while it copied go with its take-back",
         [this, Tag] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             const auto Before = Snapshot();
             StoppedAfter("BEGIN\tupgrade\r\nFOLDER\tBACKUP\r\nREPLACE\tqxserv32.exe\t" + Tag + "\r\n");
             fs::create_directories(OnC("APP/BACKUP"));
             WriteHostFile(OnC("APP/qxserv32.exe." + Tag + ".~qx.$$$"), "half a copy");
             WriteHostFile(OnC("APP/qxserv32.exe." + Tag + ".$$$"), "half a program");
             TRecovery Recovery = RecoverFolder("C:\\APP");
             EXPECT_TRUE(Recovery.Found);
             EXPECT_TRUE(Recovery.Left.empty());
             EXPECT_EQ(Snapshot(), Before);
         }},
        {"5b. the media copies of a stopped run go at the next start, a running one's stay",
         [this] {
             MakeMedia();
             const fs::path Temp = Root / "tmp";
             WriteHostFile(Temp / "QXSETUP.00112233445566aa" / "SERVER15.CAB", "a copy left by a killed run");
             WriteHostFile(Temp / "QXSETUP.00112233445566bb" / "SERVER15.CAB", "a copy a run still holds");
             WriteHostFile(Temp / "QXSETUP.notours" / "x", "somebody else's");
             int Held = ::open((Temp / "QXSETUP.00112233445566bb" / "SERVER15.CAB").c_str(), O_RDONLY);
             ASSERT_EQ(flock(Held, LOCK_SH), 0);
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\run.log"), 0);
             ::close(Held);
             EXPECT_FALSE(fs::exists(Temp / "QXSETUP.00112233445566aa"));
             EXPECT_TRUE(fs::exists(Temp / "QXSETUP.00112233445566bb" / "SERVER15.CAB"));
             EXPECT_TRUE(fs::exists(Temp / "QXSETUP.notours" / "x"));
             EXPECT_NE(ReadHostFile(OnC("MEDIA/run.log")).find("QXSETUP.00112233445566aa"), std::string::npos);
         }},
        {"5c. a folder made by a run stopped before it took its name goes at the next run",
         [this, Tag] {
             MakeMedia();
             // One stopped before its record was written, one after.
             fs::create_directories(OnC("~QXHOME." + Tag));
             WriteHostFile(OnC("~QXHOME.00000000000000ff/qxsetup.rec"),
                           "Quorvex Setup install record 2\r\nBEGIN\tfresh\r\nHOME\r\n");
             // Anybody else's folders, even of such names, stay.
             WriteHostFile(OnC("~QXHOME.0000000000000abc/notes.txt"), "somebody else's");
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             EXPECT_FALSE(fs::exists(OnC("~QXHOME." + Tag)));
             EXPECT_FALSE(fs::exists(OnC("~QXHOME.00000000000000ff")));
             EXPECT_TRUE(fs::exists(OnC("~QXHOME.0000000000000abc/notes.txt")));
         }},
        {"6. the window installs at the first click after a recovery took the folder away",
         [this] {
             MakeMedia();
             fs::create_directories(OnC("QK"));
             WriteHostFile(OnC("QK/qxsetup.rec"), "Quorvex Setup install record 2\r\nBEGIN\tfresh\r\nHOME\r\n");
             TfrmMain Form;
             TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\";
             Form.EdtCaminho.SetText("C:\\QK");
             Form.btnStart.Click();
             ASSERT_TRUE(Form.LastOutcome().has_value());
             EXPECT_EQ(Form.LastOutcome()->Kind, ocInstalled) << Form.LastOutcome()->Message;
             EXPECT_EQ(ReadHostFile(OnC("QK/qxserv32.exe")), "new qxserv32.exe");
         }},
        {"7a. a recovery says which folder it finished",
         [this] {
             MakeMedia();
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP"), 0);
             StoppedAfter("BEGIN\tupgrade\r\n");
             ASSERT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=C:\\APP /LOG=C:\\MEDIA\\run.log"), 0);
             const std::string Said = ReadHostFile(OnC("MEDIA/run.log"));
             EXPECT_NE(Said.find(FormatMessage1(T::RunTakenBack, "C:\\APP")), std::string::npos);
             EXPECT_EQ(Said.find("%s"), std::string::npos);
         }},
        {"7b. a folder whose path leaves no room for the installer's names is refused before anything is made",
         [this] {
             MakeMedia();
             const std::string Folder = "C:\\" + std::string(220, 'P');
             EXPECT_EQ(Run("/VERYSILENT /NOLAUNCH /DIR=" + Folder + " /LOG=C:\\MEDIA\\run.log"), 5);
             // The log keeps the message's lines on one.
             const std::string Said = ReadHostFile(OnC("MEDIA/run.log"));
             const std::string Message = FormatMessage1(T::FolderTooLong, Folder);
             EXPECT_NE(Said.find(Message.substr(0, Message.find('\r'))), std::string::npos);
             EXPECT_NE(Said.find(Message.substr(Message.find('\r') + 1)), std::string::npos);
             EXPECT_FALSE(fs::exists(OnC(std::string(220, 'P'))));
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC(""));
        fs::remove_all(Root / "registry");
        fs::remove_all(Root / "tmp");
        fs::create_directories(Root / "tmp");
        fs::create_directories(OnC("Startup"));
        Dialogs.Shown.clear();
        Dialogs.Answers.clear();
        C.Check();
    }
}

// A folder typed any way Windows takes for the same one is that one folder,
// in one spelling, for the record, the entry, the shortcut, the log and every later run.
TEST_F(RecoveryTest, AFolderTypedAnyWayIsOneFolderInOneSpelling) {
    const struct {
        const char* Typed;
        const char* Plain;
    } Cases[] = {
        {"C:\\QT2 ", "C:\\QT2"},        {"C:\\\\QT3", "C:\\QT3"},          {"c:\\QT6\\..\\QT7", "C:\\QT7"},
        {"C:\\QT8.", "C:\\QT8"},        {"C:/QT9/./sub/", "C:\\QT9\\sub"}, {"C:\\QT10. . \\x", "C:\\QT10\\x"},
        {"C:\\..\\..\\QT11", "C:\\QT11"}, {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
        {"QT12", "QT12"},
        {"\\\\?\\c:\\QT13\\x", "C:\\QT13\\x"}, {"\\\\?\\UNC\\server\\share\\b", "\\\\server\\share\\b"},
    };
    for (const auto& C : Cases) EXPECT_EQ(NormalFolder(C.Typed), C.Plain) << C.Typed;

    MakeMedia();
    for (const char* Typed : {"\"C:\\QT2 \"", "C:\\\\QT3", "C:\\QT6\\..\\QT7", "C:\\QT8."}) {
        SCOPED_TRACE(Typed);
        const std::string Plain = NormalFolder(std::string(Typed).substr(Typed[0] == '"', std::string(Typed).size() - 2 * (Typed[0] == '"')));
        ASSERT_EQ(Run(std::string("/VERYSILENT /NOLAUNCH /LOG=C:\\MEDIA\\run.log /DIR=") + Typed), 0);
        EXPECT_EQ(EntryValue("InstallLocation"), Plain);
        EXPECT_TRUE(ShortcutLeadsTo("C:\\Startup\\QX Server.lnk", Plain + "\\qxserv32.exe"));
        EXPECT_NE(ReadHostFile(OnC("MEDIA/run.log")).find("Destino: " + Plain + "\\"), std::string::npos);
        // A later run that names it the plain way finds its installation.
        EXPECT_EQ(Run("/UNINSTALL /VERYSILENT /DIR=" + Plain), 0);
        EXPECT_FALSE(fs::exists(OnC(Plain.substr(3) + "/qxserv32.exe")));
    }
}

// The folder as the system spells it: once installed, a removal that names
// it another way (another case, the system's "\\?\" prefix) takes the
// installation's entry and shortcut for its own, and a folder made with one
// case is written in that case everywhere.
TEST_F(RecoveryTest, AFolderIsWrittenAndComparedAsTheSystemSpellsIt) {
    MakeMedia();
    fs::create_directories(OnC("Quorvex"));
    const struct {
        const char* Install;
        const char* Remove;
    } Cases[] = {
        {"C:\\QUORVEX\\Server", "c:\\quorvex\\SERVER"},
        {"c:\\quorvex\\Server", "\\\\?\\C:\\QUORVEX\\SERVER"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Install);
        ASSERT_EQ(Run(std::string("/VERYSILENT /NOLAUNCH /LOG=C:\\MEDIA\\run.log /DIR=") + C.Install), 0);
        // The folder that was there is written as it is listed; the one made, as typed.
        EXPECT_EQ(EntryValue("InstallLocation"), "C:\\Quorvex\\Server");
        EXPECT_TRUE(ShortcutLeadsTo("C:\\Startup\\QX Server.lnk", "C:\\Quorvex\\Server\\qxserv32.exe"));
        EXPECT_NE(ReadHostFile(OnC("MEDIA/run.log")).find("Destino: C:\\Quorvex\\Server\\"), std::string::npos);
        ASSERT_EQ(Run(std::string("/UNINSTALL /VERYSILENT /LOG=C:\\MEDIA\\removal.log /DIR=") + C.Remove), 0)
            << ReadHostFile(OnC("MEDIA/removal.log"));
        EXPECT_FALSE(fs::exists(OnC("Quorvex/Server/qxserv32.exe")));
        EXPECT_TRUE(EntryValue("InstallLocation").empty()) << ReadHostFile(OnC("MEDIA/removal.log"));
        EXPECT_FALSE(fs::exists(OnC("Startup/QX Server.lnk")));
        fs::remove_all(OnC("Quorvex/Server"));
    }
}

}  // namespace
