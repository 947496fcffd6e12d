// The installer's window as the headless form holds it, its handlers, and the
// start-up shortcut and program launch on the posix shell.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "installer/fmMain.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/posix/shell_record.h"
#include "platform/shell.h"
#include "test_support.h"

namespace {

using qxtest::ReadHostFile;
using qxtest::WriteHostFile;

TEST(SetupWindow, HoldsEveryControlWithItsPlaceAndText) {
    TfrmMain Form;
    struct Row {
        const TControl* Control;
        const char* Name;
        TControlKind Kind;
        TBounds Bounds;
        const char* Text;
        int TabOrder;
    };
    const Row Rows[] = {
        {&Form.Image1, "Image1", ckImage, {8, 10, 32, 32}, "", -1},
        {&Form.Label5, "Label5", ckLabel, {67, 10, 205, 19}, "SISTEMAS TORQUELAN", -1},
        {&Form.Label4, "Label4", ckLabel, {55, 29, 219, 13}, "Programa de Instala\xE7\xE3o do Servidor Quorvex", -1},
        {&Form.Label2, "Label2", ckLabel, {95, 43, 137, 13}, "Mono-usu\xE1rio ou Rede-Local", -1},
        {&Form.Bevel1, "Bevel1", ckBevel, {10, 67, 297, 63}, "", -1},
        {&Form.Label1, "Label1", ckLabel, {19, 71, 81, 13}, "Caminho Padr\xE3o:", -1},
        {&Form.EdtCaminho, "EdtCaminho", ckEdit, {18, 85, 280, 21}, "C:\\VELDARIM\\SERVER152", 2},
        {&Form.btnStart, "btnStart", ckBitBtn, {83, 136, 75, 25}, "&Instalar", 0},
        {&Form.BitBtn2, "BitBtn2", ckBitBtn, {171, 136, 75, 25}, "&Fechar", 1},
        {&Form.StatusBar1, "StatusBar1", ckStatusBar, {0, 164, 318, 19}, "", -1},
    };
    // This must stop the test, because the loop indexes Controls() by row and would read past the
    // end of a shorter list.
    ASSERT_EQ(Form.Controls().size(), std::size(Rows));
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        const Row& R = Rows[I];
        SCOPED_TRACE(R.Name);
        EXPECT_EQ(Form.Controls()[I], R.Control);
        EXPECT_EQ(R.Control->Name(), R.Name);
        EXPECT_EQ(R.Control->Kind(), R.Kind);
        const TBounds& B = R.Control->Bounds();
        // As vectors of int the four numbers are compared together and a mismatch prints them all.
        EXPECT_EQ((std::vector<int>{B.Left, B.Top, B.Width, B.Height}),
                  (std::vector<int>{R.Bounds.Left, R.Bounds.Top, R.Bounds.Width, R.Bounds.Height}));
        EXPECT_EQ(R.Control->Text(), R.Text);
        EXPECT_EQ(R.Control->TabOrder, R.TabOrder);
        EXPECT_TRUE(R.Control->Enabled());
    }
    EXPECT_EQ(Form.Caption, "Setup");
    EXPECT_EQ(Form.ClassName(), "TfrmMain");
    EXPECT_EQ(Form.ClientWidth, 318);
    EXPECT_EQ(Form.ClientHeight, 183);
    EXPECT_EQ(Form.Font.Name, "MS Sans Serif");
    EXPECT_EQ(Form.Font.Height, -11);
    EXPECT_EQ(Form.ActiveControl, &Form.btnStart);
    // Label5 keeps a font of its own, so a change to the form's font checked above must not be
    // expected to reach it.
    EXPECT_FALSE(Form.Label5.ParentFont);
    EXPECT_EQ(Form.Label5.Font.Name, "Times New Roman");
    EXPECT_EQ(Form.Label5.Font.Height, -16);
    EXPECT_TRUE(Form.Label5.Font.Bold);
    EXPECT_EQ(Form.Label5.Font.Color, clNavy);
    EXPECT_EQ(Form.Label2.Alignment, taCenter);
    EXPECT_EQ(Form.Label4.Alignment, taLeftJustify);
}

TEST(SetupWindow, PicturesHaveTheirSizesAndSomethingToShow) {
    TfrmMain Form;
    struct Row {
        const char* Name;
        const TPicture& Picture;
        int Size;
    };
    const Row Rows[] = {
        {"product", Form.Image1.Picture, 32},
        {"double tick", Form.btnStart.Picture, 16},
        {"close", Form.BitBtn2.Picture, 16},
        {"close, disabled", Form.BitBtn2.DisabledPicture, 16},
        {"window icon", Form.Icon, 32},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Name);
        EXPECT_EQ(R.Picture.Width, R.Size);
        EXPECT_EQ(R.Picture.Height, R.Size);
        // One 32-bit value per pixel: 1024 for a 32 by 32 picture, 256 for a 16 by 16 one.
        ASSERT_EQ(R.Picture.Pixels.size(), static_cast<std::size_t>(R.Size * R.Size));
        std::size_t Solid = 0;
        // The top byte of a pixel is its opacity, and a pixel with any opacity counts as solid.
        // The comparison adds 0 or 1.
        for (uint32_t P : R.Picture.Pixels) Solid += (P >> 24) != 0;
        // Integer division sets the floor: a 16 by 16 picture needs more than 256 / 10 = 25 solid
        // pixels, a 32 by 32 one more than 102. An empty or nearly blank picture fails here.
        EXPECT_GT(Solid, R.Picture.Pixels.size() / 10);
        EXPECT_LT(Solid, R.Picture.Pixels.size());  // a picture, not a filled square
    }
    EXPECT_TRUE(Form.btnStart.DisabledPicture.Empty());  // greyed from the glyph when disabled
    // BitBtn2 carries a second picture for its disabled state, unlike btnStart, and the two must
    // not be the same image.
    EXPECT_NE(Form.BitBtn2.Picture.Pixels, Form.BitBtn2.DisabledPicture.Pixels);
}

TEST(SetupWindow, RestoreComponentHasItsStoredValues) {
    TfrmMain Form;
    const TBackupFile& B = Form.BackupFile;
    EXPECT_EQ(B.Version(), "1.30");
    EXPECT_EQ(B.BackupMode(), bmAll);
    EXPECT_EQ(B.RestoreMode, rmAll);
    EXPECT_EQ(B.MaxSize, 1400);
    EXPECT_FALSE(B.SetArchiveFlag);
    EXPECT_FALSE(B.RestoreFullPath);
    EXPECT_FALSE(B.SaveFileID);
    // The three handlers start out unset, so whoever runs a restore has to assign those it needs
    // first.
    EXPECT_FALSE(B.OnProgress);
    EXPECT_FALSE(B.OnNeedDisk);
    EXPECT_FALSE(B.OnRestoreFile);
}

TEST(SetupWindow, CreationRecordsTheProgramsOwnFolder) {
    TfrmMain Form;
    const std::string& Source = TfrmMainProbe::SourceDir(Form);
    EXPECT_EQ(Source, ExtractFilePath(ProgramFileName()));
    // Calling back() on an empty string is undefined, so an empty folder ends the test here.
    ASSERT_FALSE(Source.empty());
    EXPECT_EQ(Source.back(), '\\');
    // The folder keeps its closing backslash, so a file name can be appended to it directly, as
    // here.
    EXPECT_TRUE(FileExists(Source + ExtractFileName(ProgramFileName())));
}

TEST(SetupWindow, FecharClosesTheWindow) {
    TfrmMain Form;
    Form.Show();
    EXPECT_TRUE(Form.Showing());
    Form.BitBtn2.Click();
    EXPECT_TRUE(Form.Closed());
    EXPECT_FALSE(Form.Showing());
}

// The user's clicks as the form takes them: while a handler runs (a restore
// lets the window answer), a second click on its button does nothing, and a
// close waits for the handler to end.
TEST(SetupWindow, ClicksWhileAHandlerRuns) {
    struct Case {
        const char* Name;
        // The form is passed in because each case acts on a new one.
        std::function<void(TfrmMain&)> During;  // what the user does while btnStart's handler runs
        int WantRuns;                           // times btnStart's handler ran
        bool ClosedDuring;
        bool ClosedAfter;
    };
    const Case Cases[] = {
        {"nothing", [](TfrmMain&) {}, 1, false, false},
        {"Instalar again", [](TfrmMain& F) { F.btnStart.Click(); }, 1, false, false},
        {"Fechar", [](TfrmMain& F) { F.BitBtn2.Click(); }, 1, false, true},
        {"the close box", [](TfrmMain& F) { F.Close(); }, 1, false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A closed form ignores clicks, so a form shared between cases would spoil those after
        // "Fechar".
        TfrmMain Form;
        Form.Show();
        int Runs = 0;
        // Starts as true, while every row wants false, so a handler that never ran cannot pass
        // unnoticed.
        bool ClosedDuring = true;
        // Takes the place of the button's handler, so the click runs this counter and installs
        // nothing.
        Form.btnStart.OnClick = [&] {
            ++Runs;
            // In the "Instalar again" case this calls Click from inside the same handler. If the
            // button did not refuse it, the handler would call itself without end.
            C.During(Form);
            // Read after the user's action but before the handler returns, which shows that a
            // close asked for here has not yet taken effect.
            ClosedDuring = Form.Closed();
        };
        Form.btnStart.Click();
        EXPECT_EQ(Runs, C.WantRuns);
        EXPECT_EQ(ClosedDuring, C.ClosedDuring);
        EXPECT_EQ(Form.Closed(), C.ClosedAfter);
        // The request is still reported once the close has been carried out; it is not reset by
        // it.
        EXPECT_EQ(Form.CloseRequested(), C.ClosedAfter);
    }
}

// One counter runs through three states: it stays 0 while the button is disabled, becomes 1 once
// it is enabled, and stays 1 after the form has closed, although the button itself is still
// enabled.
TEST(SetupWindow, DisabledOrClosedButtonsIgnoreClicks) {
    TfrmMain Form;
    int Runs = 0;
    Form.btnStart.OnClick = [&] { ++Runs; };
    Form.btnStart.SetEnabled(false);
    Form.btnStart.Click();
    EXPECT_EQ(Runs, 0);
    Form.btnStart.SetEnabled(true);
    Form.btnStart.Click();
    EXPECT_EQ(Runs, 1);
    Form.Close();
    Form.btnStart.Click();
    EXPECT_EQ(Runs, 1);
}

TEST(SetupWindow, AFailingHandlerStillLetsAWaitingCloseHappen) {
    TfrmMain Form;
    Form.btnStart.OnClick = [&] {
        Form.Close();
        throw Exception("falhou");
    };
    // Two things must hold together: the exception leaves Click and reaches the caller, and the
    // close that was put off during the handler is carried out on the way.
    EXPECT_THROW(Form.btnStart.Click(), Exception);
    EXPECT_TRUE(Form.Closed());
}

// Gives each test a scratch drive C, where OnC turns a relative path into the host's path, and a
// record through which the test chooses the shell's folders and sees what the shell was asked to
// do.
class StartupShortcut : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        // The shell gets a pointer to this member, not a copy, so tests can fill in folders
        // afterwards and read the results directly.
        posix::SetShellRecord(&Record);
    }
    void TearDown() override {
        // Record dies with the fixture, so the shell must let go of the pointer before that;
        // otherwise a later test would write through a dangling one.
        posix::SetShellRecord(nullptr);
        TScratch::TearDown();
    }
    // The entry's value for Key, as a line "Key=value".
    static std::string Value(const std::string& Entry, const std::string& Key) {
        std::istringstream In(Entry);
        // Searching backwards from position 0 matches only at the start of a line, so "Exec" does
        // not match "TryExec=". For the line "Exec=old" the result is what follows the first five
        // characters, "old".
        for (std::string Line; std::getline(In, Line);)
            if (Line.rfind(Key + "=", 0) == 0) return Line.substr(Key.size() + 1);
        // Marks a key that is absent, as distinct from one present with an empty value.
        return "(none)";
    }

    posix::TShellRecord Record;
};

TEST_F(StartupShortcut, GoesIntoTheStartupFolderPointingAtTheServer) {
    // Both possible folders exist in this test, so the shortcut's place shows which one is
    // preferred and not merely which one was available.
    std::filesystem::create_directories(OnC("Autostart"));
    Record.StartupFolder = "C:\\Autostart";
    Record.ProgramsFolder = "C:\\Programas";
    std::filesystem::create_directories(OnC("Programas/Iniciar"));
    TfrmMain Form;
    // DestDir is set by hand, since no installation has run. It ends in a backslash because the
    // program's name is joined straight to it: "C:\APP\" and "qxserv32.exe".
    TfrmMainProbe::DestDir(Form) = "C:\\APP\\";
    Form.CreateStartupShortcut();

    ASSERT_EQ(Record.Links.size(), 1u);
    // The record keeps the .lnk name that was asked for, while the file on the host has the
    // extension .desktop.
    EXPECT_EQ(Record.Links[0].FileName, "C:\\Autostart\\QX Server.lnk");
    EXPECT_EQ(Record.Links[0].Target, "C:\\APP\\qxserv32.exe");
    EXPECT_EQ(Record.Links[0].WorkingDirectory, "C:\\APP\\");
    EXPECT_TRUE(Record.Links[0].Saved);
    const std::string Entry = ReadHostFile(OnC("Autostart/QX Server.desktop"));
    EXPECT_EQ(Value(Entry, "Name"), "QX Server");
    EXPECT_EQ(Value(Entry, "Exec"), "\"" + OnC("APP/qxserv32.exe").string() + "\"");
    // The closing backslash of "C:\APP\" does not reach the entry, although the record above keeps
    // it.
    EXPECT_EQ(Value(Entry, "Path"), OnC("APP").string());
    EXPECT_FALSE(std::filesystem::exists(OnC("Programas/Iniciar/QX Server.desktop")));
}

TEST_F(StartupShortcut, GoesUnderProgramsIniciarWhereTheShellNamesNoStartupFolder) {
    std::filesystem::create_directories(OnC("Programas/Iniciar"));
    // StartupFolder is left as it was, so the form has to fall back on "Iniciar" under the
    // programs folder.
    Record.ProgramsFolder = "C:\\Programas";
    TfrmMain Form;
    TfrmMainProbe::DestDir(Form) = "C:\\VELDARIM\\SERVER152\\";
    Form.CreateStartupShortcut();
    ASSERT_EQ(Record.Links.size(), 1u);
    EXPECT_EQ(Record.Links[0].FileName, "C:\\Programas\\Iniciar\\QX Server.lnk");
    EXPECT_TRUE(std::filesystem::exists(OnC("Programas/Iniciar/QX Server.desktop")));
}

// A shortcut that is not saved is a failure that names its file and why: the
// server would not start at log-on, so it is not installed as asked.
TEST_F(StartupShortcut, AMissingFolderMeansNoShortcutAndAFailureThatSaysWhy) {
    Record.ProgramsFolder = "C:\\Programas";  // no Iniciar under it
    TfrmMain Form;
    TfrmMainProbe::DestDir(Form) = "C:\\APP\\";
    std::vector<std::string> Logged;
    Form.OnLog = [&](const std::string& Line) { Logged.push_back(Line); };
    try {
        Form.CreateStartupShortcut();
        // Without this a call that returned normally would skip the catch block and the test would
        // pass.
        ADD_FAILURE() << "a shortcut not saved counted as made";
    } catch (const Exception& Failure) {
        EXPECT_EQ(Failure.Message(), "N\xE3o foi poss\xEDvel criar o atalho de inicializa\xE7\xE3o: "
                                     "C:\\Programas\\Iniciar\\QX Server.lnk (n\xE3o encontrado)");
    }
    // The log line carries the same file and reason as the exception but opens differently, and it
    // is written once.
    EXPECT_EQ(Logged, std::vector<std::string>{"Atalho n\xE3o criado: C:\\Programas\\Iniciar\\QX Server.lnk (n\xE3o encontrado)"});
    ASSERT_EQ(Record.Links.size(), 1u);
    // The attempt is recorded even though it failed, so the number of links alone does not prove
    // that one was saved.
    EXPECT_FALSE(Record.Links[0].Saved);
    // The missing folders must not be created on the way to saving the shortcut.
    EXPECT_FALSE(std::filesystem::exists(OnC("Programas")));
}

TEST_F(StartupShortcut, ReplacesOneOfTheSameName) {
    WriteHostFile(OnC("Autostart/QX Server.desktop"), "[Desktop Entry]\nExec=old\nPath=old\nExtra=old\n");
    Record.StartupFolder = "C:\\Autostart";
    TfrmMain Form;
    TfrmMainProbe::DestDir(Form) = "C:\\NOVO\\";
    Form.CreateStartupShortcut();
    const std::string Entry = ReadHostFile(OnC("Autostart/QX Server.desktop"));
    EXPECT_EQ(Value(Entry, "Exec"), "\"" + OnC("NOVO/qxserv32.exe").string() + "\"");
    // Extra stood only in the old file, so its absence shows that the entry is written anew and
    // not merged with what was there.
    EXPECT_EQ(Value(Entry, "Extra"), "(none)");
}

TEST_F(StartupShortcut, NoLinkObjectRaisesItsMessageAndWritesNothing) {
    std::filesystem::create_directories(OnC("Autostart"));
    Record.StartupFolder = "C:\\Autostart";
    Record.LinkFailure = "Interface not supported";
    TfrmMain Form;
    TfrmMainProbe::DestDir(Form) = "C:\\APP\\";
    try {
        Form.CreateStartupShortcut();
        ADD_FAILURE() << "no failure raised";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Interface not supported");
    }
    // A failure to obtain the link object comes before a link is recorded, unlike a failure to
    // save, which leaves a record with Saved false.
    EXPECT_TRUE(Record.Links.empty());
    EXPECT_TRUE(std::filesystem::is_empty(OnC("Autostart")));
}

// Exec is escaped twice: first as a quoted argument, then as a string in the file. A quote, $ or
// backquote gains one backslash, which the second step doubles to two; a backslash becomes two and
// then four. A percent sign is doubled because a single one starts a field code.
TEST(DesktopEntry, QuotesTheProgramSoAnyNameRuns) {
    struct Case {
        const char* Target;
        const char* Exec;  // as it stands in the file
    };
    const Case Cases[] = {
        {"/opt/qx/qxserv32.exe", "\"/opt/qx/qxserv32.exe\""},
        {"/opt/Servidor Quorvex/qxserv32.exe", "\"/opt/Servidor Quorvex/qxserv32.exe\""},
        {"/opt/a\"b/x", "\"/opt/a\\\\\"b/x\""},
        {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
        {"/opt/`id`/x", "\"/opt/\\\\`id\\\\`/x\""},
        {"/opt/100%/x", "\"/opt/100%%/x\""},
        {"/opt/a\\b/x", "\"/opt/a\\\\\\\\b/x\""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target);
        const std::string Entry = posix::DesktopEntry("QX Server", C.Target, "/opt");
        // The newlines on both sides make the match cover the whole line, so nothing may precede
        // or follow the quoted program.
        EXPECT_NE(Entry.find(std::string("\nExec=") + C.Exec + "\n"), std::string::npos) << Entry;
    }
    // A line break in the name becomes the two characters \n, so a name cannot start a new line in
    // the entry.
    EXPECT_NE(posix::DesktopEntry("QX\nServer", "/x", "/a\\b").find("Name=QX\\nServer\n"), std::string::npos);
    // Path is a plain string without the quoting step, so one backslash becomes two here, not four
    // as in Exec.
    EXPECT_NE(posix::DesktopEntry("QX", "/x", "/a\\b").find("Path=/a\\\\b\n"), std::string::npos);
}

TEST(CommandLine, SplitsParametersAsWindowsProgramsDo) {
    struct Case {
        const char* Params;
        std::vector<std::string> Args;
    };
    const Case Cases[] = {
        {"", {}},
        {"   ", {}},
        {"um dois", {"um", "dois"}},
        {"  um\t dois  ", {"um", "dois"}},
        {"\"dois tres\" quatro", {"dois tres", "quatro"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"\\\"x\\\"", {"\"x\""}},
        {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"aberto", {"aberto"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Params);
        EXPECT_EQ(posix::CommandLineArguments(C.Params), C.Args);
    }
}

// Uses the scratch drive and shell record of StartupShortcut, but starts real child processes,
// which Finish must collect.
class Launch : public StartupShortcut {
protected:
    // A program that leaves, in the folder it runs in, that folder and its arguments.
    void MakeProgram(const std::string& Relative) {
        // The first line truncates standin.txt and the loop appends one line per argument. Quoting
        // "$@" keeps an argument with a blank, such as "dois tres", on a single line.
        WriteHostFile(OnC(Relative), "#!/bin/sh\npwd > standin.txt\nfor a in \"$@\"; do echo \"$a\" >> standin.txt; done\n");
        // The file is written as plain data and cannot be started until it has execute permission.
        std::filesystem::permissions(OnC(Relative), std::filesystem::perms::owner_all);
    }
    static int Finish(pid_t Pid) {
        int Status = 0;
        // waitpid takes -1 or 0 to mean other children in general, so an id from a failed launch
        // must not reach it.
        if (Pid <= 0 || waitpid(Pid, &Status, 0) != Pid) return -1;
        // A program ended by a signal has no exit code and is reported as -1, like one that never
        // started.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
};

TEST_F(Launch, StartsTheProgramInItsWorkingFolderWithItsParameters) {
    struct Case {
        const char* Name;
        const char* Program;
        const char* Params;
        const char* Folder;
        const char* HostFolder;
        const char* Left;  // what the program leaves after its folder
    };
    const Case Cases[] = {
        {"no parameters", "C:\\SERVER\\qxserv32.exe", "", "C:\\SERVER\\", "SERVER", ""},
        {"parameters", "C:\\SERVER\\qxserv32.exe", "um \"dois tres\"", "C:\\SERVER\\", "SERVER", "um\ndois tres\n"},
        {"another folder", "C:\\SERVER\\qxserv32.exe", "", "C:\\DADOS", "DADOS", ""},
        {"names matched without case", "C:\\server\\QXSERV32.EXE", "", "C:\\Server\\", "SERVER", ""},
    };
    MakeProgram("SERVER/qxserv32.exe");
    std::filesystem::create_directories(OnC("DADOS"));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Several cases share the SERVER folder, so a file left by the one before could make a
        // launch that did nothing look right.
        std::filesystem::remove(OnC(std::string(C.HostFolder) + "/standin.txt"));
        Record.Launches.clear();
        TfrmMain Form;
        Form.LaunchProgram(C.Program, C.Params, C.Folder, swShow);
        ASSERT_EQ(Record.Launches.size(), 1u);
        const auto& L = Record.Launches[0];
        // The record holds the names as they were given, even where the disk spells them in
        // another case.
        EXPECT_EQ(L.FileName, C.Program);
        EXPECT_EQ(L.Params, C.Params);
        EXPECT_EQ(L.DefaultDir, C.Folder);
        EXPECT_EQ(L.ShowCmd, swShow);
        // Waiting comes before reading: LaunchProgram does not wait, so the file may be incomplete
        // until the program has ended.
        EXPECT_EQ(Finish(L.Pid), 0);
        // The folder is compared as the disk spells it: a launch in "C:\Server\" must report
        // SERVER. For the second case the file holds that folder, then "um", then "dois tres".
        EXPECT_EQ(ReadHostFile(OnC(std::string(C.HostFolder) + "/standin.txt")),
                  OnC(C.HostFolder).string() + "\n" + C.Left);
    }
}

TEST_F(Launch, AProgramThatCannotStartIsNotReported) {
    TfrmMain Form;
    EXPECT_NO_THROW(Form.LaunchProgram("C:\\VELDARIM\\SERVER152\\QXSERV32.EXE", "", "C:\\VELDARIM\\SERVER152\\", swShow));
    ASSERT_EQ(Record.Launches.size(), 1u);
    // The caller gets no sign of the failure; only the record shows it, through the process id of
    // -1.
    EXPECT_EQ(Record.Launches[0].Pid, -1);
}

}  // namespace
